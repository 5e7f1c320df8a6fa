#pragma once

#include "core/ui/dialogs.h"
#include "workspace/drovi_chat_proposal.h"
#include "workspace/screens/proposal_card.h"

#include <QList>

class LazyRowList;

// Every proposal of one answer in a dialog, one card a row, in a list that builds only the
// cards in view: an answer may bring thousands. A tap folds or unfolds a card here only.
class ProposalListDialog : public AppDialog {
    Q_OBJECT
public:
    ProposalListDialog(const QWidget* context, const QString& title,
                       QList<DroviChatProposal> proposals, ProposalCard::Texts texts);

    LazyRowList* list() const { return _list; }

private:
    QWidget* _buildCard(int row);

    QList<DroviChatProposal> _proposals;
    QList<bool> _unfolded;
    ProposalCard::Texts _texts;
    LazyRowList* _list;
};

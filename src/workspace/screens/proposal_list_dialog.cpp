/*
 * Shows the proposals in a dialog through a list that asks `_buildCard` for each row as it needs
 * one. The dialog keeps a folded or unfolded flag per proposal, and all of them start folded.
 */
#include "workspace/screens/proposal_list_dialog.h"

#include "workspace/screens/lazy_row_list.h"

namespace {
constexpr int listHeight = 520;
}

ProposalListDialog::ProposalListDialog(const QWidget* context, const QString& title,
                                       QList<DroviChatProposal> proposals,
                                       ProposalCard::Texts texts)
    : AppDialog(context, title), _proposals(std::move(proposals)),
      _unfolded(_proposals.size(), false), _texts(std::move(texts)) {
    _list = new LazyRowList([this](int row, int) { return _buildCard(row); });
    _list->setObjectName(QStringLiteral("proposalList"));
    _list->setPadding(0);
    // As high as the window leaves room for, up to a bound.
    _list->setFixedHeight(std::min(listHeight, std::max(200, host()->height() - 260)));
    _list->setRowCount(static_cast<int>(_proposals.size()));
    setContent(_list);
}

QWidget* ProposalListDialog::_buildCard(int row) {
    auto* card = new ProposalCard(_proposals[row], _unfolded[row], _texts);
    connect(card, &ProposalCard::toggled, this, [this, row] {
        // A card reads its flag only at construction, so the flip takes effect only when
        // `_buildCard` runs again for this row.
        _unfolded[row] = !_unfolded[row];
        _list->rowChanged(row);
    });
    return card;
}

#pragma once

#include "workspace/drovi_chat_proposal.h"

#include <QColor>
#include <QFrame>
#include <functional>

class AppButton;
class ElidedLabel;
class QLabel;

// One proposed file change: a row with the action's badge, the path and the reason, which a
// tap unfolds to show the proposed and the current content and the (not yet working) apply
// button. The card is drawn in the action's accent colour.
class ProposalCard : public QFrame {
    Q_OBJECT
public:
    using Texts = std::function<QString(const QString& key)>;

    ProposalCard(const DroviChatProposal& proposal, bool unfolded, const Texts& texts,
                 QWidget* parent = nullptr);

    // Red for a deletion, green for a creation, the brand blue for anything else.
    static QColor accent(const QString& action);

    bool unfolded() const { return _unfolded; }
    QWidget* header() const { return _header; }
    QLabel* badge() const { return _badge; }
    AppButton* applyButton() const { return _apply; }
    // The card's border: the accent at 40 % opacity.
    QColor borderColor() const { return _border; }

signals:
    // The user asked to fold or unfold the card.
    void toggled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _unfolded;
    QColor _background;
    QColor _border;
    QWidget* _header;
    QLabel* _badge;
    AppButton* _apply = nullptr;
};

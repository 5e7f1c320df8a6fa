#pragma once

#include "workspace/screens/chat_msg.h"
#include "workspace/screens/proposal_card.h"

#include <QList>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;

// One row of the chat: a question at the right on the primary colour, or an answer at the
// left with its proposal cards and warnings under the text. A text longer than a code block shows
// is cut the same way, with a button that opens the whole of it. The bubble is as wide as its text
// needs, at most `maxWidth`; an answer that carries cards takes the whole of it.
class ChatBubble : public QWidget {
    Q_OBJECT
public:
    // Cards shown in the bubble; the rest of a longer list of proposals opens apart.
    static constexpr qsizetype shownCards = 20;

    ChatBubble(const ChatMsg& message, int maxWidth, const ProposalCard::Texts& texts,
               QWidget* parent = nullptr);

    QFrame* bubble() const { return _bubble; }
    QLabel* textLabel() const { return _text; }
    // Under a text too long to show whole: opens all of it; else none.
    QPushButton* showAllButton() const { return _showAll; }
    // Under the first `shownCards` cards of a longer list: opens them all; else none.
    QPushButton* allProposalsButton() const { return _allProposals; }
    QList<ProposalCard*> cards() const { return _cards; }
    QList<QLabel*> warnings() const { return _warnings; }
    bool isUser() const { return _isUser; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // The card of proposal `index` asks to fold or unfold.
    void proposalToggled(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int bubbleWidth(int rowWidth) const;

    bool _isUser;
    int _maxWidth;
    int _naturalWidth;
    QFrame* _bubble;
    QLabel* _text;
    QPushButton* _showAll = nullptr;
    QPushButton* _allProposals = nullptr;
    QList<ProposalCard*> _cards;
    QList<QLabel*> _warnings;
};

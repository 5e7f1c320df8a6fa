#pragma once

#include "workspace/drovi_chat_turn.h"
#include "workspace/screens/chat_msg.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class AppBar;
class GrowingInput;
class LazyRowList;
class QStackedWidget;
class QToolButton;

// The site assistant chat: the owner describes a change, the assistant answers with a text,
// proposed file changes (shown only, never written) and warnings. The conversation lives only
// as long as the page.
class DroviChatPage : public QWidget {
    Q_OBJECT
public:
    explicit DroviChatPage(QWidget* parent = nullptr);
    ~DroviChatPage() override;

    // How many of the most recent kept turns travel with a question.
    static constexpr qsizetype historyTurns = 20;

    // The earlier turns to send: questions and answered bubbles (failed ones left out), the
    // most recent `historyTurns` of them, oldest first.
    static QList<DroviChatTurn> history(const QList<ChatMsg>& messages);

    // Sends the typed question with the earlier turns; nothing while an answer is awaited.
    QCoro::Task<void> send();

    const QList<ChatMsg>& messages() const { return _messages; }
    bool sending() const { return _sending; }
    GrowingInput* input() const { return _input; }
    LazyRowList* list() const { return _list; }
    QToolButton* sendButton() const { return _sendButton; }
    AppBar* appBar() const { return _bar; }
    QWidget* emptyState() const { return _empty; }

private:
    // The page's own text of `key` in the page's language.
    QString _s(const QString& key) const;
    // The language code of the locale in force ("en", "it", ...).
    QString _lang() const;
    // After the next frame, scrolls the list to its end over 250 ms.
    void _toBottom();
    QWidget* _row(int row, int width);
    QWidget* _thinking();
    QWidget* _buildEmpty();
    QWidget* _inputBar();
    void _toggle(int message, int proposal);
    void _showError(const QString& text);
    void _rebuild();

    QList<ChatMsg> _messages;
    bool _sending = false;
    std::optional<qint64> _usedToday;
    std::optional<qint64> _dailyLimit;

    AppBar* _bar;
    QStackedWidget* _body;
    QWidget* _empty;
    LazyRowList* _list;
    GrowingInput* _input;
    QToolButton* _sendButton;
};

/*
 * Runs the assistant chat page. A question typed in the growing input goes out with earlier turns
 * through DroviService::chat, and the page shows a spinner row until the answer is appended. The
 * messages list is the only state. _rebuild syncs the list's row count, the empty state, the send
 * button and the usage subtitle from it, and must run after every change to the messages or to the
 * sending flag. Rows are built on demand by _row, and a theme change asks the list to rebuild each
 * one. After each turn, _toBottom waits for a frame before scrolling to the end.
 */
#include "workspace/screens/drovi_chat_page.h"

#include "core/localization/s.h"
#include "core/ui/app_bar.h"
#include "core/ui/click_task.h"
#include "core/ui/icons.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "drive/webdav_service.h"
#include "workspace/drovi_service.h"
#include "workspace/screens/chat_bubble.h"
#include "workspace/screens/drovi_chat_texts.h"
#include "workspace/screens/growing_input.h"
#include "workspace/screens/lazy_row_list.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
const QColor brandBlue{0x3E, 0xAB, 0xDF};
const QColor errorRed{0xDC, 0x26, 0x26};
// Share of the window width a bubble may take.
constexpr double bubbleShare = 0.82;

// Runs a callback once, after the next paint of a widget.
class AfterNextPaint : public QObject {
public:
    // Parented to the watched widget, so it is destroyed with it if no paint ever arrives.
    AfterNextPaint(QWidget* widget, std::function<void()> callback)
        : QObject(widget), _callback(std::move(callback)) {
        widget->installEventFilter(this);
        // Asks for a paint so that the callback does not wait for one that might never come.
        widget->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Removed on the first paint, so the callback fires at most once.
            watched->removeEventFilter(this);
            // The frame is finished once the paint event has been handled.
            QTimer::singleShot(0, parent(), std::move(_callback));
            deleteLater();
        }
        // Never consumes the event: the paint goes through as usual.
        return false;
    }

private:
    std::function<void()> _callback;
};
} // namespace

DroviChatPage::DroviChatPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("droviChatPage"));
    const ThemeData& theme = ThemeExt::theme(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _bar = new AppBar(_s(QStringLiteral("title")), this);
    // On the title alone: a sheet on the page would restyle every row of the list.
    _bar->titleLabel()->setStyleSheet(QStringLiteral("font-weight: 700;"));
    layout->addWidget(_bar);

    auto* strip = new QLabel(_s(QStringLiteral("phase1Note")), this);
    strip->setObjectName(QStringLiteral("previewStrip"));
    strip->setTextFormat(Qt::PlainText);
    strip->setWordWrap(true);
    ThemeExt::follow(strip, [strip](const ThemeData& theme) {
        QColor tint = brandBlue;
        tint.setAlpha(theme.isDark() ? 46 : 30);
        strip->setStyleSheet(QStringLiteral("#previewStrip { background-color: %1; color: %2;"
                                            " padding: 8px 16px; }")
                                 .arg(tint.name(QColor::HexArgb), theme.colors.onSurface.name()));
    });
    // The strip's text is 0.85 of the page font's size.
    QFont small = theme.textFont();
    small.setPointSizeF(font().pointSizeF() * 0.85);
    strip->setFont(small);
    layout->addWidget(strip);

    _body = new QStackedWidget(this);
    _empty = _buildEmpty();
    _body->addWidget(_empty);
    // The list asks this page for each row widget by index as it needs one.
    _list = new LazyRowList([this](int row, int width) { return _row(row, width); }, _body);
    _list->setObjectName(QStringLiteral("messageList"));
    _body->addWidget(_list);
    layout->addWidget(_body, 1);
    layout->addWidget(_inputBar());
    // The rows take the theme's colours when they are built.
    connect(&AppTheme::instance(), &AppTheme::changed, this, [this] {
        for (int row = 0; row < _list->rowCount(); ++row) {
            _list->rowChanged(row);
        }
    });
    // Called last: it touches the bar, the body, the list and the send button, all of which must
    // exist by now.
    _rebuild();
}

DroviChatPage::~DroviChatPage() = default;

QString DroviChatPage::_lang() const {
    // Two-letter code of the language currently in force.
    return QLocale::languageToCode(S::of(this).locale().language(), QLocale::ISO639Part1);
}

QString DroviChatPage::_s(const QString& key) const {
    return DroviChatTexts::get(_lang(), key);
}

QWidget* DroviChatPage::_buildEmpty() {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addStretch(1);
    QLabel* icon = Icons::label(QStringLiteral("auto_awesome"), 56);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(_s(QStringLiteral("emptyTitle")), empty);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignHCenter);
    QFont bold = theme.textFont(-1, QFont::Bold);
    bold.setPointSizeF(font().pointSizeF() * 1.2);
    title->setFont(bold);
    layout->addSpacing(12);
    layout->addWidget(title);
    auto* sub = new QLabel(_s(QStringLiteral("emptySub")), empty);
    sub->setObjectName(QStringLiteral("emptySub"));
    sub->setTextFormat(Qt::PlainText);
    sub->setWordWrap(true);
    sub->setAlignment(Qt::AlignHCenter);
    // The icon and the subtitle are recoloured together whenever the theme changes.
    ThemeExt::follow(sub, [icon, sub](const ThemeData& theme) {
        QPalette palette = icon->palette();
        palette.setColor(QPalette::WindowText, theme.colors.primary);
        icon->setPalette(palette);
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    });
    layout->addSpacing(6);
    layout->addWidget(sub);
    layout->addStretch(1);
    return empty;
}

QWidget* DroviChatPage::_inputBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("inputBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(8);
    _input = new GrowingInput(bar);
    _input->setObjectName(QStringLiteral("chatInput"));
    _input->setPlaceholderText(_s(QStringLiteral("hint")));
    // Submitting from the input and clicking the button both start the same send task; send itself
    // ignores a repeat while an answer is pending.
    connect(_input, &GrowingInput::submitted, this, [this]() { startClickTask(this, send()); });
    layout->addWidget(_input, 1, Qt::AlignBottom);
    _sendButton = new QToolButton(bar);
    _sendButton->setObjectName(QStringLiteral("sendButton"));
    _sendButton->setFixedSize(40, 40);
    _sendButton->setIconSize(QSize(22, 22));
    _sendButton->setCursor(Qt::PointingHandCursor);
    ThemeExt::follow(bar, [this](const ThemeData& theme) {
        _input->setOutlineColor(theme.colors.outline);
        const QColor primary = theme.colors.primary;
        _sendButton->setIcon(
            Icons::icon(QStringLiteral("arrow_upward"), theme.colors.onPrimary, 22));
        _sendButton->setStyleSheet(
            QStringLiteral("#sendButton { background-color: %1; border: none; border-radius: "
                           "20px; }"
                           "#sendButton:disabled { background-color: %2; }")
                .arg(primary.name(), QColor(primary.red(), primary.green(), primary.blue(), 90)
                                         .name(QColor::HexArgb)));
    });
    connect(_sendButton, &QToolButton::clicked, this, [this]() { startClickTask(this, send()); });
    layout->addWidget(_sendButton, 0, Qt::AlignBottom);
    return bar;
}

QWidget* DroviChatPage::_thinking() {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("thinkingRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(8);
    layout->addWidget(Spinner::small(ThemeExt::primary(this), row));
    auto* label = new QLabel(_s(QStringLiteral("thinking")), row);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

QWidget* DroviChatPage::_row(int row, int) {
    // Any index past the last message is the trailing row shown while sending.
    if (row >= _messages.size()) {
        return _thinking();
    }
    // Width is taken from the window, not the list: a 1000 px window allows 820 px bubbles.
    const int maxWidth = static_cast<int>(window()->width() * bubbleShare);
    auto* bubble =
        new ChatBubble(_messages[row], maxWidth, [this](const QString& key) { return _s(key); });
    connect(bubble, &ChatBubble::proposalToggled, this,
            [this, row](int proposal) { _toggle(row, proposal); });
    return bubble;
}

// Out-of-range messages and replies without a response are ignored. The unfolded flags are first
// padded with false up to the number of proposals, so a short list cannot be indexed past its end.
void DroviChatPage::_toggle(int message, int proposal) {
    if (message >= _messages.size() || !_messages[message].response) {
        return;
    }
    QList<bool>& unfolded = _messages[message].unfolded;
    unfolded.resize(_messages[message].response->proposals.size(), false);
    if (proposal < unfolded.size()) {
        unfolded[proposal] = !unfolded[proposal];
        _list->rowChanged(message);
    }
}

void DroviChatPage::_rebuild() {
    if (_usedToday && _dailyLimit) {
        _bar->setSubtitle(_s(QStringLiteral("usedToday")) + QStringLiteral(": ") +
                          QString::number(*_usedToday) + QStringLiteral(" / ") +
                          QString::number(*_dailyLimit));
    }
    _body->setCurrentWidget(_messages.isEmpty() ? _empty : static_cast<QWidget*>(_list));
    // One extra row while sending. Sending the first question gives 1 message plus 1 spinner row,
    // 2 in all; the answer then makes 2 messages and 2 rows.
    const int rows = static_cast<int>(_messages.size()) + (_sending ? 1 : 0);
    const int oldRows = _list->rowCount();
    _list->setRowCount(rows);
    // The row that held the thinking row now holds the answer.
    if (!_sending && oldRows > 0 && oldRows <= rows) {
        // With the example above, oldRows is 2, so row 1 is rebuilt from the spinner into the
        // answer bubble.
        _list->rowChanged(oldRows - 1);
    }
    _sendButton->setEnabled(!_sending);
}

void DroviChatPage::_showError(const QString& text) {
    showAppSnack(this, text, SnackOptions().withBackground(errorRed));
}

// Only questions and replies that carry a response count; error bubbles are skipped. With 25 kept
// turns, the first 5 are removed, leaving the latest 20 in order.
QList<DroviChatTurn> DroviChatPage::history(const QList<ChatMsg>& messages) {
    QList<DroviChatTurn> turns;
    for (const ChatMsg& message : messages) {
        if (message.isUser || message.response) {
            turns.append({message.isUser, message.text});
        }
    }
    if (turns.size() > historyTurns) {
        turns.remove(0, turns.size() - historyTurns);
    }
    return turns;
}

QCoro::Task<void> DroviChatPage::send() {
    const QString text = _input->toPlainText().trimmed();
    if (text.isEmpty() || _sending) {
        co_return;
    }
    const std::optional<QString> pageId = WebDAVService::instance().pageId();
    if (!pageId || pageId->isEmpty()) {
        _showError(_s(QStringLiteral("noDrive")));
        co_return;
    }
    // Taken before the new question is appended, so the question travels once, as `text`, and not
    // also in the history.
    const QList<DroviChatTurn> earlier = history(_messages);
    _messages.append({true, text, std::nullopt, {}});
    _sending = true;
    _input->clear();
    _rebuild();
    // The question bubble and the spinner row are on screen before the request is awaited.
    _toBottom();

    const ScreenGuard guard(this);
    const ChatResult result = co_await DroviService::chat(earlier, text, *pageId);
    // After the await the page may be gone; nothing below may run then.
    if (!guard) {
        co_return;
    }
    _sending = false;
    if (!result.risposta) {
        _messages.append(
            {false, result.errore.value_or(_s(QStringLiteral("errorGeneric"))), std::nullopt, {}});
    } else {
        const DroviChatResponse& response = *result.risposta;
        _usedToday = response.usedToday;
        _dailyLimit = response.dailyLimit;
        _messages.append({false,
                          response.reply.isEmpty() ? _s(QStringLiteral("done")) : response.reply,
                          response, QList<bool>(response.proposals.size(), false)});
    }
    _rebuild();
    _toBottom();
}

void DroviChatPage::_toBottom() {
    // Watched through QPointer, since the list may be destroyed before the deferred callback runs.
    QPointer<LazyRowList> list = _list;
    new AfterNextPaint(_list->viewport(), [list]() {
        if (list && list->isVisible()) {
            // A hidden list is left where it is.
            list->animateToEnd(250ms);
        }
    });
}

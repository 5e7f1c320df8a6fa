/*
 * Builds one chat row as a painted rounded frame. The frame holds the text label, an optional
 * show-all button, up to shownCards proposal cards, an optional button for the full list and one
 * orange shield row per warning. The constructor fixes a natural width once. bubbleWidth clamps it
 * to the row, heightForWidth asks the frame's layout at that width, and resizeEvent places the
 * frame at the right for questions or the left for answers. Card toggles are passed on as
 * proposalToggled with the card's index.
 */
#include "workspace/screens/chat_bubble.h"

#include "core/ui/app_button.h"
#include "core/ui/icons.h"
#include "core/ui/selectable_text_dialog.h"
#include "core/ui/theme_ext.h"
#include "workspace/screens/code_block.h"
#include "workspace/screens/proposal_list_dialog.h"
#include "workspace/screens/text_color.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QVBoxLayout>

namespace {
// These are the inner margins of the frame; naturalWidth adds padX on both sides so the text fits
// without wrapping.
constexpr int padX = 14;
constexpr int padY = 10;
const QColor warningOrange{0xEA, 0x80, 0x0C};

// The bubble's rounded box, painted: a style sheet per row costs more than the rest of it.
class BubbleFrame : public QFrame {
public:
    BubbleFrame(const QColor& color, QWidget* parent) : QFrame(parent), _color(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_color);
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
    }

private:
    QColor _color;
};

// The warning's shield, drawn once and shared by every warning row.
QPixmap shield() {
    const QString key = QStringLiteral("chatBubble/shield");
    QPixmap pixmap;
    // The pixmap cache may drop the entry at any time, so a miss draws the shield again instead of
    // assuming it is still there.
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = Icons::icon(QStringLiteral("shield"), warningOrange, 16, Icons::Style::filled)
                     .pixmap(16, 16);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// The width of the longest line, or `limit` as soon as one line is wider.
int naturalWidth(const QFontMetrics& metrics, const QString& text, int limit) {
    int widest = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
        // Stopping at the limit spares measuring the rest of a long text once the bubble will take
        // the full width; with a limit of 300, a first line of 320 pixels returns 300 at once.
        if (widest >= limit) {
            return limit;
        }
    }
    return widest;
}
} // namespace

ChatBubble::ChatBubble(const ChatMsg& message, int maxWidth, const ProposalCard::Texts& texts,
                       QWidget* parent)
    : QWidget(parent), _isUser(message.isUser), _maxWidth(std::max(1, maxWidth)) {
    const ThemeData& theme = ThemeExt::theme(this);
    const QColor background = _isUser          ? ThemeExt::primary(this)
                              : theme.isDark() ? QColor(255, 255, 255, 20)
                                               : QColor(0xF0, 0xF1, 0xF4);
    const QColor foreground = _isUser ? QColor(Qt::white) : theme.colors.onSurface;

    _bubble = new BubbleFrame(background, this);
    _bubble->setObjectName(QStringLiteral("bubble"));
    auto* layout = new QVBoxLayout(_bubble);
    layout->setContentsMargins(padX, padY, padX, padY);
    layout->setSpacing(8);

    // A long text would be laid out whole at every size change: it shows cut, and the whole
    // of it opens in a view that lays out only what is in sight.
    const QString shown = CodeBlock::cut(message.text);
    _text = new QLabel(shown, _bubble);
    _text->setObjectName(QStringLiteral("bubbleText"));
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(_text, foreground);
    layout->addWidget(_text);
    // Cutting shortens only a text that is too long, so a differing size shows that the show-all
    // button is needed.
    if (shown.size() != message.text.size()) {
        _showAll = AppButton::text(texts(QStringLiteral("showAll")), foreground);
        _showAll->setObjectName(QStringLiteral("showAllButton"));
        _showAll->setParent(_bubble);
        // The full text and labels are captured by value, since the ChatMsg is only borrowed for
        // the length of the constructor.
        connect(_showAll, &QPushButton::clicked, this,
                [this, full = message.text, title = texts(QStringLiteral("title")),
                 close = texts(QStringLiteral("close"))] {
                    auto* dialog = new SelectableTextDialog(this, title, full);
                    dialog->setObjectName(QStringLiteral("wholeText"));
                    dialog->addAction(
                        adaptiveDialogAction(close, [dialog] { dialog->closeWith({}); }));
                    showAppDialog(dialog);
                });
        layout->addWidget(_showAll, 0, Qt::AlignLeft);
    }

    const bool cardsOrWarnings = message.response && (!message.response->proposals.isEmpty() ||
                                                      !message.response->warnings.isEmpty());
    // As wide as the longest line of the text, within the limit; cards take all of it.
    _naturalWidth = (cardsOrWarnings || _showAll)
                        ? _maxWidth
                        : naturalWidth(_text->fontMetrics(), shown, _maxWidth) + 2 * padX + 2;

    if (message.response) {
        const QList<DroviChatProposal>& proposals = message.response->proposals;
        for (qsizetype i = 0; i < std::min(proposals.size(), shownCards); ++i) {
            // A shorter or empty unfolded list leaves the remaining cards folded.
            const bool unfolded = i < message.unfolded.size() && message.unfolded[i];
            auto* card = new ProposalCard(proposals[i], unfolded, texts, _bubble);
            connect(card, &ProposalCard::toggled, this,
                    [this, i]() { emit proposalToggled(static_cast<int>(i)); });
            layout->addWidget(card);
            _cards.append(card);
        }
        // Thousands of cards would be built at once with the bubble: the rest open apart.
        if (proposals.size() > shownCards) {
            _allProposals = AppButton::text(
                texts(QStringLiteral("allProposals"))
                    .replace(QStringLiteral("%1"), QString::number(proposals.size())),
                foreground);
            _allProposals->setObjectName(QStringLiteral("allProposalsButton"));
            _allProposals->setParent(_bubble);
            connect(_allProposals, &QPushButton::clicked, this,
                    [this, proposals, texts, title = texts(QStringLiteral("title")),
                     close = texts(QStringLiteral("close"))] {
                        auto* dialog = new ProposalListDialog(this, title, proposals, texts);
                        dialog->addAction(
                            adaptiveDialogAction(close, [dialog] { dialog->closeWith({}); }));
                        showAppDialog(dialog);
                    });
            layout->addWidget(_allProposals, 0, Qt::AlignLeft);
        }
        for (const QString& warning : message.response->warnings) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* icon = new QLabel(_bubble);
            icon->setFixedSize(16, 16);
            icon->setPixmap(shield());
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* label = new QLabel(warning, _bubble);
            label->setObjectName(QStringLiteral("warning"));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            QFont small = theme.textFont();
            // The size is scaled from this widget's own font rather than the theme font, so
            // warnings stay at 85% of the text around them.
            small.setPointSizeF(font().pointSizeF() * 0.85);
            label->setFont(small);
            setTextColor(label, warningOrange);
            row->addWidget(label, 1);
            layout->addLayout(row);
            _warnings.append(label);
        }
    }
}

int ChatBubble::bubbleWidth(int rowWidth) const {
    // The 24 matches the 12-pixel side margins used in resizeEvent; with a natural width of 230, a
    // maximum of 400 and a row of 200, the result is min(230, 400, 176) = 176.
    return std::min({_naturalWidth, _maxWidth, std::max(1, rowWidth - 24)});
}

int ChatBubble::heightForWidth(int width) const {
    return _bubble->layout()->heightForWidth(bubbleWidth(width));
}

QSize ChatBubble::sizeHint() const {
    // Adding 24 cancels the margin that bubbleWidth subtracts, so the hint's height is for the
    // bubble at its widest allowed width.
    return {_maxWidth, heightForWidth(_maxWidth + 24)};
}

void ChatBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = bubbleWidth(width());
    // Questions sit 12 pixels from the right edge and answers 12 from the left; the frame spans
    // the row's full height.
    const int x = _isUser ? width() - 12 - w : 12;
    _bubble->setGeometry(x, 0, w, height());
}

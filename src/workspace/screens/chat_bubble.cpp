#include "workspace/screens/chat_bubble.h"

#include "core/ui/icons.h"
#include "core/ui/theme_ext.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {
constexpr int padX = 14;
constexpr int padY = 10;
const QColor warningOrange{0xEA, 0x80, 0x0C};
} // namespace

ChatBubble::ChatBubble(const ChatMsg& message, int maxWidth, const ProposalCard::Texts& texts,
                       QWidget* parent)
    : QWidget(parent), _isUser(message.isUser), _maxWidth(std::max(1, maxWidth)) {
    const ThemeData& theme = ThemeExt::theme(this);
    const QColor background = _isUser          ? ThemeExt::primary(this)
                              : theme.isDark() ? QColor(255, 255, 255, 20)
                                               : QColor(0xF0, 0xF1, 0xF4);
    const QColor foreground = _isUser ? QColor(Qt::white) : theme.colors.onSurface;

    _bubble = new QFrame(this);
    _bubble->setObjectName(QStringLiteral("bubble"));
    _bubble->setAttribute(Qt::WA_StyledBackground);
    _bubble->setStyleSheet(QStringLiteral("#bubble { background-color: %1; border-radius: 16px; }")
                               .arg(background.name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(_bubble);
    layout->setContentsMargins(padX, padY, padX, padY);
    layout->setSpacing(8);

    _text = new QLabel(message.text, _bubble);
    _text->setObjectName(QStringLiteral("bubbleText"));
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(foreground.name(QColor::HexArgb)));
    layout->addWidget(_text);

    // As wide as the longest line of the text, within the limit.
    QTextDocument measure;
    measure.setDefaultFont(_text->font());
    measure.setDocumentMargin(0);
    measure.setPlainText(message.text);
    _naturalWidth = static_cast<int>(measure.idealWidth()) + 2 * padX + 2;

    if (message.response) {
        const QList<DroviChatProposal>& proposals = message.response->proposals;
        for (qsizetype i = 0; i < proposals.size(); ++i) {
            const bool unfolded = i < message.unfolded.size() && message.unfolded[i];
            auto* card = new ProposalCard(proposals[i], unfolded, texts, _bubble);
            connect(card, &ProposalCard::toggled, this,
                    [this, i]() { emit proposalToggled(static_cast<int>(i)); });
            layout->addWidget(card);
            _cards.append(card);
        }
        for (const QString& warning : message.response->warnings) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            row->addWidget(
                Icons::label(QStringLiteral("shield"), 16, warningOrange, Icons::Style::filled), 0,
                Qt::AlignTop);
            auto* label = new QLabel(warning, _bubble);
            label->setObjectName(QStringLiteral("warning"));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            QFont small = theme.textFont();
            small.setPointSizeF(font().pointSizeF() * 0.85);
            label->setFont(small);
            label->setStyleSheet(
                QStringLiteral("color: %1; background: transparent;").arg(warningOrange.name()));
            row->addWidget(label, 1);
            layout->addLayout(row);
            _warnings.append(label);
        }
        if (!proposals.isEmpty() || !message.response->warnings.isEmpty()) {
            _naturalWidth = _maxWidth;
        }
    }
}

int ChatBubble::bubbleWidth(int rowWidth) const {
    return std::min({_naturalWidth, _maxWidth, std::max(1, rowWidth - 24)});
}

int ChatBubble::heightForWidth(int width) const {
    return _bubble->layout()->heightForWidth(bubbleWidth(width));
}

QSize ChatBubble::sizeHint() const {
    return {_maxWidth, heightForWidth(_maxWidth + 24)};
}

void ChatBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = bubbleWidth(width());
    const int x = _isUser ? width() - 12 - w : 12;
    _bubble->setGeometry(x, 0, w, height());
}

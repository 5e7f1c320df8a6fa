/*
 * Builds one card for a proposed file change and paints its frame itself. The header always
 * exists: badge, elided path, chevron and, when given, the reason. The code blocks and the
 * disabled apply button exist only when the card is constructed unfolded. A click on the header is
 * caught by an event filter that emits `toggled`. The card never refolds itself, so its owner must
 * build a new card with the other `unfolded` value. The colour from `accent` is shared by the
 * badge, the border and the apply button.
 */
#include "workspace/screens/proposal_card.h"

#include "core/ui/app_button.h"
#include "core/ui/icons.h"
#include "core/ui/theme_ext.h"
#include "workspace/screens/code_block.h"
#include "workspace/screens/elided_label.h"
#include "workspace/screens/text_color.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Takes the colour by value, so the caller's colour keeps its alpha. `alpha` runs from 0 to 1; for
// example, 0.4 gives the border its 40 % opacity.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The action's name on a rounded patch of its colour. Painted, not styled: a style sheet per
// badge costs more than the rest of the card.
class Badge : public QLabel {
public:
    Badge(const QString& text, const QColor& color, QWidget* parent)
        : QLabel(text, parent), _patch(withAlpha(color, 0.15)) {
        setTextFormat(Qt::PlainText);
        setContentsMargins(6, 2, 6, 2);
        setTextColor(this, color);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(_patch);
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor _patch;
};
} // namespace

// Matching is exact and case-sensitive, so "Delete" or "remove" falls through to the last colour.
QColor ProposalCard::accent(const QString& action) {
    if (action == u"delete") {
        return QColor(0xDC2626);
    }
    if (action == u"create") {
        return QColor(0x16A34A);
    }
    return QColor(0x3EABDF);
}

ProposalCard::ProposalCard(const DroviChatProposal& proposal, bool unfolded, const Texts& texts,
                           QWidget* parent)
    : QFrame(parent), _unfolded(unfolded) {
    const ThemeData& theme = ThemeExt::theme(this);
    const QColor color = accent(proposal.action);
    setObjectName(QStringLiteral("proposalCard"));
    _background = theme.cardColor;
    _border = withAlpha(color, 0.4);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(13, 11, 13, 11); // within the 1-pixel border
    layout->setSpacing(8);

    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("proposalHeader"));
    _header->setCursor(Qt::PointingHandCursor);
    // The filter sits on the header only, so clicks in the code blocks or on the apply button
    // never toggle the card.
    _header->installEventFilter(this);
    auto* headerLayout = new QVBoxLayout(_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // The badge's text key is `action_` plus the action, for example `action_delete` for a
    // deletion.
    _badge = new Badge(texts(QStringLiteral("action_") + proposal.action), color, _header);
    _badge->setObjectName(QStringLiteral("badge"));
    QFont badgeFont = theme.textFont(-1, QFont::Bold);
    // Sizes are relative to the card's inherited font. A 12-point card font gives a 9-point badge,
    // and the path and reason below get 0.9 of it, 10.8 points.
    badgeFont.setPointSizeF(font().pointSizeF() * 0.75);
    _badge->setFont(badgeFont);
    _badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addWidget(_badge);
    auto* path = new ElidedLabel(proposal.path, _header);
    path->setObjectName(QStringLiteral("proposalPath"));
    QFont pathFont = theme.codeFont();
    pathFont.setPointSizeF(font().pointSizeF() * 0.9);
    path->setFont(pathFont);
    path->setColor(theme.colors.onSurface);
    top->addWidget(path, 1);
    auto* chevron =
        Icons::label(unfolded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), 20,
                     theme.colors.onSurfaceVariant);
    top->addWidget(chevron);
    headerLayout->addLayout(top);
    if (!proposal.reason.isEmpty()) {
        auto* reason = new QLabel(proposal.reason, _header);
        reason->setObjectName(QStringLiteral("proposalReason"));
        reason->setTextFormat(Qt::PlainText);
        reason->setWordWrap(true);
        QFont reasonFont = theme.textFont();
        reasonFont.setPointSizeF(font().pointSizeF() * 0.9);
        reason->setFont(reasonFont);
        setTextColor(reason, theme.colors.onSurfaceVariant);
        headerLayout->addWidget(reason);
    }
    layout->addWidget(_header);

    // A folded card stops here, so `_apply` stays null and `applyButton()` returns nullptr for it.
    if (!unfolded) {
        return;
    }
    if (proposal.after) {
        layout->addWidget(new CodeBlock(texts(QStringLiteral("after")), *proposal.after, this));
    }
    if (proposal.before) {
        layout->addWidget(new CodeBlock(texts(QStringLiteral("before")), *proposal.before, this));
    }
    _apply = AppButton::filled(texts(QStringLiteral("apply")), color, QStringLiteral("check"));
    _apply->setObjectName(QStringLiteral("applyButton"));
    _apply->setEnabled(false);
    _apply->setToolTip(texts(QStringLiteral("applySoon")));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(_apply);
    layout->addLayout(row);
}

void ProposalCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Two fills: stroking the outline costs several times more on a tall card.
    painter.setPen(Qt::NoPen);
    painter.setBrush(_border);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    painter.setBrush(_background);
    // The inner rectangle is inset by one pixel, with a radius one smaller (11 against 12). This
    // leaves the border colour as an even 1-pixel ring along the edges and round the corners.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
}

bool ProposalCard::eventFilter(QObject* watched, QEvent* event) {
    // The card acts on release rather than press, and only when the release is still inside the
    // header. A press that is dragged off the header therefore toggles nothing. Returning true
    // consumes the event; every other event goes on to the default handling.
    if (watched == _header && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            _header->rect().contains(mouse->position().toPoint())) {
            emit toggled();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

#include "core/ui/app_style.h"

#include "core/ui/theme_ext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyleOption>
#include <QToolButton>

namespace {
constexpr qreal lineWidth = 1;
constexpr qreal ringWidth = 2;
// The kit's buttons are rounded by this much unless their style sheet says otherwise.
constexpr qreal defaultRadius = 12;

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, std::max<qreal>(0, radius), std::max<qreal>(0, radius));
    return path;
}
} // namespace

void AppStyle::install() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        QApplication::setStyle(new AppStyle);
    }
}

qreal AppStyle::cornerRadius(const QWidget* button) {
    static const QRegularExpression radius(
        QStringLiteral("border-radius\\s*:\\s*(\\d+(?:\\.\\d+)?)px"));
    const qreal half = std::min(button->width(), button->height()) / 2.0;
    const QRegularExpressionMatch match = radius.match(button->styleSheet());
    if (match.hasMatch()) {
        return std::min(match.captured(1).toDouble(), half);
    }
    if (qobject_cast<const QToolButton*>(button)) {
        return half;
    }
    return std::min(defaultRadius, half);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (element != PE_FrameFocusRect || !button) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Only focus that came from the keyboard is drawn, as the platform's style does.
    if (!(option->state & State_KeyboardFocusChange)) {
        return;
    }
    const ThemeData& theme = AppTheme::instance().current();
    const qreal radius = cornerRadius(button);
    const QRectF outer = QRectF(button->rect());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(button->rect());
    painter->setBrush(Qt::NoBrush);
    // A thin line in the surface colour along the border, the ring in the primary colour
    // inside it: on a fill of either colour, one of the two shows.
    const qreal lineInset = lineWidth / 2;
    painter->setPen(QPen(theme.colors.surface, lineWidth));
    painter->drawPath(roundedPath(outer.adjusted(lineInset, lineInset, -lineInset, -lineInset),
                                  radius - lineInset));
    const qreal ringInset = lineWidth + ringWidth / 2;
    painter->setPen(QPen(theme.colors.primary, ringWidth));
    painter->drawPath(roundedPath(outer.adjusted(ringInset, ringInset, -ringInset, -ringInset),
                                  radius - ringInset));
    painter->restore();
}

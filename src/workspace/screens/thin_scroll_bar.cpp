/*
 * Keeps the style's geometry and mouse handling but replaces its drawing with a single rounded
 * thumb in the palette's text colour. It also narrows the bar to a fixed thickness on its cross
 * axis.
 */
#include "workspace/screens/thin_scroll_bar.h"

#include <QPainter>
#include <QStyleOptionSlider>

ThinScrollBar::ThinScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

namespace {
constexpr int thickness = 10;
constexpr int inset = 2;
} // namespace

QSize ThinScrollBar::sizeHint() const {
    const QSize style = QScrollBar::sizeHint();
    return orientation() == Qt::Vertical ? QSize(thickness, style.height())
                                         : QSize(style.width(), thickness);
}

void ThinScrollBar::paintEvent(QPaintEvent*) {
    // When there is nothing to scroll, nothing is drawn, not even the thumb.
    if (maximum() <= minimum()) {
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    QColor thumb = palette().color(QPalette::WindowText);
    // The thumb rises from 28 % to 50 % opacity while it is dragged or hovered.
    thumb.setAlphaF(isSliderDown() || underMouse() ? 0.5F : 0.28F);
    const QRectF bar = QRectF(slider).adjusted(inset, inset, -inset, -inset);
    // Half the shorter side makes a pill. For example, a 10-pixel-wide vertical thumb shrinks to 6
    // after the 2-pixel inset and gets radius 3.
    const qreal radius = std::min(bar.width(), bar.height()) / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawRoundedRect(bar, radius, radius);
}

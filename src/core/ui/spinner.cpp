/*
 * A progress ring drawn as a 270° arc whose start angle moves 6° on each advance, so 60 advances
 * make one turn. The stroke width is the larger of 2 and a tenth of the diameter.
 */
#include "core/ui/spinner.h"

#include <QPainter>

Spinner::Spinner(QWidget* parent, int diameter, QColor color)
    : BusyIndicator(parent, std::move(color)), _diameter(diameter) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
}

Spinner* Spinner::small(const QColor& color, QWidget* parent) {
    auto* spinner = new Spinner(parent, 20, color);
    spinner->setObjectName(QStringLiteral("smallSpinner"));
    return spinner;
}

void Spinner::advance() {
    // The modulo keeps the angle in 0..354.
    _angle = (_angle + 6) % 360;
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A diameter of 40 gives a 4 px stroke; the small 20 px ring gets 2 px.
    const qreal stroke = std::max(2.0, _diameter / 10.0);
    painter.setPen(QPen(color(), stroke, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = stroke;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt angles are in sixteenths of a degree, counter-clockwise; the negated start makes the gap
    // turn clockwise as _angle grows.
    painter.drawArc(ring, -_angle * 16, 270 * 16);
}

#include "core/ui/spinner.h"

#include "core/ui/theme_ext.h"

#include <QPainter>
#include <QTimerEvent>

Spinner::Spinner(QWidget* parent, int diameter, QColor color)
    : QWidget(parent), _diameter(diameter), _color(std::move(color)) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
}

Spinner* Spinner::small(const QColor& color, QWidget* parent) {
    auto* spinner = new Spinner(parent, 20, color);
    spinner->setObjectName(QStringLiteral("smallSpinner"));
    return spinner;
}

QColor Spinner::color() const {
    return _color.isValid() ? _color : ThemeExt::primary(this);
}

void Spinner::setColor(const QColor& color) {
    _color = color;
    update();
}

void Spinner::showEvent(QShowEvent* event) {
    if (!_timer) {
        _timer = startTimer(16);
    }
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    if (_timer) {
        killTimer(_timer);
        _timer = 0;
    }
    QWidget::hideEvent(event);
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() == _timer) {
        _angle = (_angle + 6) % 360;
        update();
    }
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(2.0, _diameter / 10.0);
    painter.setPen(QPen(color(), stroke, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = stroke;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.drawArc(ring, -_angle * 16, 270 * 16);
}

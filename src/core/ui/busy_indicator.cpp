/*
 * Drives a subclass's movement from a 16 ms timer that runs only while the widget is shown. Each
 * tick calls advance and then repaints. An invalid colour falls back to the theme's primary
 * colour, read at each call.
 */
#include "core/ui/busy_indicator.h"

#include "core/ui/theme_ext.h"

#include <QTimerEvent>

BusyIndicator::BusyIndicator(QWidget* parent, QColor color)
    : QWidget(parent), _color(std::move(color)) {}

QColor BusyIndicator::color() const {
    return _color.isValid() ? _color : ThemeExt::primary(this);
}

void BusyIndicator::setColor(const QColor& color) {
    _color = color;
    update();
}

void BusyIndicator::showEvent(QShowEvent* event) {
    // A repeated show keeps the one running timer instead of starting another.
    if (!_timer) {
        _timer = startTimer(16);
    }
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    if (_timer) {
        killTimer(_timer);
        _timer = 0;
    }
    QWidget::hideEvent(event);
}

void BusyIndicator::timerEvent(QTimerEvent* event) {
    // Only this widget's own timer advances the movement; other timer events are ignored here.
    if (event->timerId() == _timer) {
        advance();
        update();
    }
}

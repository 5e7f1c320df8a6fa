/*
 * Paints a rounded, themed surface and, once made tappable, turns it into a button. A left press
 * followed by a release inside the card within the drag distance emits tapped, and so does Return,
 * Enter or Space while the card has the focus. Hover and press flags come from the enter, leave
 * and mouse events and tint the fill at paint time. A focus ring shows which card the keyboard
 * would tap.
 */
#include "core/ui/card.h"

#include "core/ui/theme_ext.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

Card::Card(QWidget* parent, QColor color, int radius)
    : QFrame(parent), _color(std::move(color)), _radius(radius) {
    setObjectName(QStringLiteral("card"));
    setAttribute(Qt::WA_Hover);
}

void Card::setColor(const QColor& color) {
    _color = color;
    update();
}

QColor Card::color() const {
    // The default invalid colour means the colour follows the theme, read at each paint, so the
    // next repaint after a theme change shows the new card colour.
    return _color.isValid() ? _color : ThemeExt::theme(this).cardColor;
}

void Card::setTappable(bool tappable) {
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // StrongFocus lets Tab and clicks focus a tappable card, so the keyboard can tap it; NoFocus
    // keeps plain cards out of the tab chain.
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = color();
    if (_tappable && (_hovered || _pressed)) {
        // A light wash of the text colour, as the toolkit's ink does on a pressed surface.
        fill = fill.lightness() > 128 ? fill.darker(_pressed ? 108 : 104)
                                      : fill.lighter(_pressed ? 125 : 112);
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
    if (hasFocus() && _tappable) {
        QColor ring = ThemeExt::primary(this);
        ring.setAlpha(160);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel ring is inset by one pixel so it lies wholly inside the widget and is not
        // clipped at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), _radius, _radius);
    }
}

void Card::mousePressEvent(QMouseEvent* event) {
    if (_tappable && event->button() == Qt::LeftButton) {
        _pressed = true;
        _pressAt = event->position().toPoint();
        update();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void Card::mouseReleaseEvent(QMouseEvent* event) {
    // Only a press that began on this tappable card counts, so a release after a press elsewhere
    // is left to the frame.
    if (_pressed && event->button() == Qt::LeftButton) {
        _pressed = false;
        update();
        const QPoint at = event->position().toPoint();
        if (rect().contains(at) &&
            (at - _pressAt).manhattanLength() < QApplication::startDragDistance()) {
            emit tapped();
        }
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void Card::keyPressEvent(QKeyEvent* event) {
    if (_tappable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                      event->key() == Qt::Key_Space)) {
        emit tapped();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Card::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QFrame::enterEvent(event);
}

void Card::leaveEvent(QEvent* event) {
    _hovered = false;
    // Leaving clears the press together with the hover, so a later release is no longer handled as
    // a tap.
    _pressed = false;
    update();
    QFrame::leaveEvent(event);
}

/*
 * Draws one row of text, cut with a trailing ellipsis to fit the current width, with line breaks
 * turned into spaces. setText asks the layout to measure again, because the size hint follows the
 * text, and both setters repaint.
 */
#include "workspace/screens/elided_label.h"

#include <QPainter>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    _text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    _color = color;
    update();
}

QString ElidedLabel::shownText() const {
    // Line breaks would start a second line that the single row cannot show.
    QString line = _text;
    line.replace(u'\n', u' ');
    return fontMetrics().elidedText(line, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    // The preferred width is the whole text, but the horizontal Expanding policy lets the layout
    // shrink the label down to the minimum hint.
    return {fontMetrics().horizontalAdvance(_text) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // The minimum width is just the ellipsis, so a narrow label shows only that character and
    // never blanks out.
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + 1, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An invalid color falls back to the palette's window text color.
    painter.setPen(_color.isValid() ? _color : palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

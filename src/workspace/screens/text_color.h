#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

// Gives a label its text colour through the palette: a style sheet per row of a long list
// costs more than the rest of the row.
inline void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

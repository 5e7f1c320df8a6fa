#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QLabel;

// The toolkit's standard icon set (Material Icons), looked up by its names ("folder",
// "rocket_launch", "delete_outline", ...).
namespace Icons {
// Filled is the set's own look. Outlined takes the set's "_outline"/"_outlined" twin of the
// name when it has one, else the filled glyph's contour drawn as a thin line.
enum class Style { filled, outlined };

// The glyph of a named icon; an empty text for a name the set does not hold.
QString glyph(const QString& name);
bool has(const QString& name);

// The icon painted in `color`, for buttons and actions.
QIcon icon(const QString& name, const QColor& color, int size = 24, Style style = Style::filled);

// A label that shows the icon in its own palette colour (or `color` when given).
QLabel* label(const QString& name, int size = 24, const QColor& color = QColor());
// A label that shows the icon painted in `color` in the given style.
QLabel* label(const QString& name, int size, const QColor& color, Style style);
} // namespace Icons

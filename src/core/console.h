#pragma once

#include <QString>
#include <QStringList>

// Plain console lines. Tests capture them to check what the program prints.
namespace Console {
void line(const QString& text);

// While set, lines are also appended to `sink`.
void setCapture(QStringList* sink);
} // namespace Console

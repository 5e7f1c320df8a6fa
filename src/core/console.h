#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

// Plain console lines. Tests capture them to check what the program prints.
namespace Console {
void line(const QString& text);

// While set, lines are also appended to `sink`.
void setCapture(QStringList* sink);

// How a line's UTF-8 text (its line feed included) reaches standard output: as bytes, unless
// the platform sets its own way (a Windows console takes wide text, whatever its code page).
using Writer = void (*)(std::string_view utf8);
void setWriter(Writer writer);
} // namespace Console

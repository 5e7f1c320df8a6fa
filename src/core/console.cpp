/*
 * Writes each line as UTF-8 plus a line feed through a replaceable writer, by default stdout
 * flushed per line, and, while a capture list is set, also appends the text without its line feed.
 */
#include "core/console.h"

#include <cstdio>

namespace {
QStringList* captured = nullptr;

void writeBytes(std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

Console::Writer writer = writeBytes;
} // namespace

void Console::line(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    writer(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (captured) {
        captured->append(text);
    }
}

void Console::setCapture(QStringList* sink) {
    captured = sink;
}

void Console::setWriter(Writer chosen) {
    writer = chosen;
}

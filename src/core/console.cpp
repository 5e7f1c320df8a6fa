#include "core/console.h"

#include <cstdio>

namespace {
QStringList* captured = nullptr;
}

void Console::line(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    if (captured) {
        captured->append(text);
    }
}

void Console::setCapture(QStringList* sink) {
    captured = sink;
}

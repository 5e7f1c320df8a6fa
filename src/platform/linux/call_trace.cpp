/*
 * Turns the stack into text with glibc's backtrace, capturing up to 64 frames with their symbols
 * demangled where possible.
 */
#include "platform/call_trace.h"

#include <QStringList>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>

namespace {
// "binary(_ZN3Foo3barEv+0x12) [0x...]" with the symbol demangled when there is one.
QString frameText(const char* raw) {
    QString line = QString::fromLocal8Bit(raw);
    const qsizetype open = line.indexOf(QLatin1Char('('));
    // The '+' is searched for only after the '('. A line with no name between them, such as
    // "(+0x12)", is returned as it stands.
    const qsizetype plus = line.indexOf(QLatin1Char('+'), open);
    if (open < 0 || plus <= open + 1) {
        return line;
    }
    const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
    int status = 0;
    // The demangler allocates its result with malloc. The free below runs in every case, and
    // freeing null does nothing.
    char* demangled = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        line = line.left(open + 1) + QString::fromLatin1(demangled) + line.mid(plus);
    }
    std::free(demangled);
    return line;
}
} // namespace

QString callTrace() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    // If no symbol text can be had, every frame shows "?". The array is one block, freed once.
    char** symbols = backtrace_symbols(frames, count);
    QStringList lines;
    // Frames are renumbered from 0, so the caller of callTrace comes first.
    for (int i = 1; i < count; ++i) { // frame 0 is this function
        lines.append(QStringLiteral("#%1 %2").arg(i - 1).arg(symbols ? frameText(symbols[i])
                                                                     : QStringLiteral("?")));
    }
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

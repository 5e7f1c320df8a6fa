#pragma once

#include <QFile>
#include <QString>

// The machine's load over 1, 5 and 15 minutes, which the timings depend on.
inline QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2)
                                          : QStringLiteral("unknown");
}

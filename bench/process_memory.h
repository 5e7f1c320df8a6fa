#pragma once

#include <QByteArray>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

// The benchmarks' view of their own memory, from the kernel's process files.
namespace ProcessMemory {
// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1.
inline qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Sets the peak resident size back to the current one; false when the kernel refuses.
inline bool resetPeak() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) {
        return false;
    }
    const bool done = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return done;
}
} // namespace ProcessMemory

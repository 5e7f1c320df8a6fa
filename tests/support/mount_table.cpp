/*
 * Reads the kernel's process and mount tables under /proc so tests can see which folders are
 * mounted, which rclone mounts run and whether a process has ended. points and mountedOn parse
 * this process's mountinfo, while alive, startTime and the pid lookups parse each process's stat
 * line past its command name. clear ties them together: it kills the rclone mounts found by their
 * command lines, then lazily unmounts the folders still listed.
 */
#include "support/mount_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <sys/stat.h>

namespace {
// A file that cannot be opened, such as the stat of a process that has just ended, reads as empty.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fields of the process's status after its command name (which may itself hold spaces or
// brackets), from the third on; none when there is no such process.
QList<QByteArray> statusFields(qint64 pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // Searching from the end finds the bracket that closes the command name even when the name
    // holds one; mid(close + 2) skips ") ", so the list starts at the state field.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
}

qint64 parentOf(qint64 pid) {
    const QList<QByteArray> fields = statusFields(pid);
    // Index 1 is the fourth field of the stat line, the parent pid; -1 when the line could not be
    // read.
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}
} // namespace

QStringList MountTable::points() {
    QStringList points;
    for (const QByteArray& line : readFile(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The fifth field of a mountinfo line is the mount point; shorter lines, such as the empty
        // one after the last newline, are skipped.
        if (fields.size() > 4) {
            // Only the escaped space is undone, so a point such as "/home/Quelta Drovi 1" compares
            // equal to the folder names the tests use.
            points.append(QString::fromUtf8(fields[4]).replace(QStringLiteral("\\040"), " "));
        }
    }
    return points;
}

bool MountTable::mountedOn(const QString& folder) {
    return points().contains(QFileInfo(folder).absoluteFilePath());
}

bool MountTable::answers(const QString& folder) {
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0;
}

bool MountTable::alive(qint64 pid) {
    // After the command name, a state of Z marks a process that has ended but is not yet reaped.
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) &&
           !readFile(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z");
}

qint64 MountTable::startTime(qint64 pid) {
    // The twenty-second field.
    const QList<QByteArray> fields = statusFields(pid);
    // A stat line too short to reach that field, or none at all, gives 0.
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

QList<qint64> MountTable::rcloneMountsOf(const QString& config) {
    QList<qint64> candidates;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok) {
            continue;
        }
        const QList<QByteArray> args = readFile("/proc/" + entry + "/cmdline").split('\0');
        // Splitting cmdline on NUL gives the program and then its arguments; the second word must
        // be "mount" and one argument must equal the configuration path exactly.
        if (args.size() > 5 && args[1] == "mount" && args.contains(config.toUtf8()) && alive(pid)) {
            candidates.append(pid);
        }
    }
    QList<qint64> pids;
    for (const qint64 pid : candidates) {
        // A candidate whose parent is also a candidate is a forked child, so only the topmost
        // process of each chain is kept.
        if (!candidates.contains(parentOf(pid))) {
            pids.append(pid);
        }
    }
    return pids;
}

void MountTable::clear(const QString& config, const QStringList& folders) {
    // SIGKILL ends each mount at once without letting rclone unmount; the folders it leaves behind
    // are lifted next.
    for (const qint64 pid : rcloneMountsOf(config)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    for (const QString& folder : folders) {
        if (mountedOn(folder)) {
            // -z detaches even a busy mount point; the exit code is not checked.
            QProcess::execute(QStringLiteral("fusermount3"), {"-u", "-z", folder});
        }
    }
}

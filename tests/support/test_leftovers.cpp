#include "support/test_leftovers.h"

#include "support/mount_table.h"
#include "support/test_files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

// A process as a record names it: its pid and its start time.
QString processId(qint64 pid) {
    return QStringLiteral("%1 %2").arg(pid).arg(MountTable::startTime(pid));
}

// The pid of a process named by `id`, when that very process still runs.
std::optional<qint64> running(const QString& id) {
    const QStringList parts = id.split(u' ');
    const qint64 pid = parts.value(0).toLongLong();
    if (parts.size() != 2 || !MountTable::alive(pid) ||
        MountTable::startTime(pid) != parts[1].toLongLong()) {
        return std::nullopt;
    }
    return pid;
}

// Every other process with an argument that is `folder` or lies in it.
QList<qint64> processesNaming(const QString& folder) {
    QList<qint64> pids;
    const QByteArray path = folder.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == ::getpid() || !MountTable::alive(pid)) {
            continue;
        }
        for (const QByteArray& arg :
             TestFiles::readFile("/proc/" + entry + "/cmdline").split('\0')) {
            if (arg == path || arg.startsWith(path + '/')) {
                pids.append(pid);
                break;
            }
        }
    }
    return pids;
}

QStringList mountsIn(const QString& folder) {
    QStringList points;
    for (const QString& point : MountTable::points()) {
        if (point == folder || point.startsWith(folder + u'/')) {
            points.append(point);
        }
    }
    return points;
}

// Ends what a record names and removes its folders; appends what it did to `done`.
void lift(const QStringList& lines, QStringList& done) {
    QStringList folders;
    QList<qint64> ended;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("pid "))) {
            if (const std::optional<qint64> pid = running(line.mid(4))) {
                ended.append(*pid);
            }
        } else if (line.startsWith(QLatin1String("folder "))) {
            folders.append(line.mid(7));
        }
    }
    for (const QString& folder : folders) {
        ended += processesNaming(folder);
    }
    for (const qint64 pid : ended) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        done.append(QStringLiteral("ended process %1").arg(pid));
    }
    const QDeadlineTimer gone(std::chrono::seconds(10));
    while (std::any_of(ended.begin(), ended.end(), MountTable::alive) && !gone.hasExpired()) {
        QThread::msleep(20);
    }
    for (const QString& folder : folders) {
        // Only a test's own temporary folder is ever removed.
        if (!QDir::isAbsolutePath(folder) || folder.contains(QLatin1String("/../")) ||
            !folder.startsWith(QDir::tempPath() + u'/')) {
            done.append(QStringLiteral("left %1: not a temporary folder").arg(folder));
            continue;
        }
        for (const QString& point : mountsIn(folder)) {
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), point});
            if (MountTable::mountedOn(point)) {
                QProcess::execute(QStringLiteral("fusermount3"),
                                  {QStringLiteral("-u"), QStringLiteral("-z"), point});
            }
            done.append(QStringLiteral("lifted the mount on %1").arg(point));
        }
        if (!mountsIn(folder).isEmpty()) {
            done.append(QStringLiteral("left %1: still mounted").arg(folder));
        } else if (QFileInfo::exists(folder)) {
            QDir(folder).removeRecursively();
            done.append(QStringLiteral("removed %1").arg(folder));
        }
    }
}

// This program's record: what it noted and has not forgotten yet.
struct Record {
    QString owner = processId(::getpid());
    // Named after the owner, start time included: a pid may have served a killed program before.
    QString path = TestLeftovers::folder() + u'/' + QString(owner).replace(u' ', u'-') +
                   QStringLiteral(".record");
    QStringList lines;
    bool liftedEarlier = false;

    void save() const {
        if (lines.isEmpty()) {
            QFile::remove(path);
            return;
        }
        QDir().mkpath(TestLeftovers::folder());
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(("owner " + owner + u'\n' + lines.join(u'\n') + u'\n').toUtf8());
            file.commit();
        }
    }
    void add(const QString& line) {
        // The first test program after a killed one lifts what that one left.
        if (!std::exchange(liftedEarlier, true)) {
            for (const QString& done : TestLeftovers::liftAbandoned()) {
                qInfo("Left by a test program that was ended: %s", qPrintable(done));
            }
        }
        lines.append(line);
        save();
    }
    // Forgets the first line that begins with `start`.
    void remove(const QString& start) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(start)) {
                lines.removeAt(i);
                save();
                return;
            }
        }
    }
};

Record& record() {
    static Record r;
    return r;
}

} // namespace

QString TestLeftovers::folder() {
    return QStringLiteral(QUELTA_BINARY_DIR "/test-leftovers");
}

void TestLeftovers::notePid(qint64 pid) {
    record().add(QStringLiteral("pid ") + processId(pid));
}

void TestLeftovers::forgetPid(qint64 pid) {
    record().remove(QStringLiteral("pid %1 ").arg(pid));
}

void TestLeftovers::noteFolder(const QString& path) {
    record().add(QStringLiteral("folder ") + QDir(path).absolutePath());
}

void TestLeftovers::forgetFolder(const QString& path) {
    Record& r = record();
    if (r.lines.removeOne(QStringLiteral("folder ") + QDir(path).absolutePath())) {
        r.save();
    }
}

QStringList TestLeftovers::liftAbandoned() {
    QStringList done;
    const QString own = record().path;
    const QFileInfoList records =
        QDir(folder()).entryInfoList({QStringLiteral("*.record")}, QDir::Files);
    for (const QFileInfo& info : records) {
        const QString path = info.absoluteFilePath();
        const QStringList lines =
            QString::fromUtf8(TestFiles::readFile(path)).split(u'\n', Qt::SkipEmptyParts);
        if (path == own || lines.isEmpty() || !lines[0].startsWith(QLatin1String("owner ")) ||
            running(lines[0].mid(6))) {
            continue;
        }
        // Claimed by a rename, so that two programs never lift the same record.
        const QString claimed = path + QStringLiteral(".%1").arg(::getpid());
        if (!QFile::rename(path, claimed)) {
            continue;
        }
        lift(lines.mid(1), done);
        QFile::remove(claimed);
    }
    return done;
}

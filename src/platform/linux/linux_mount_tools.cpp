#include "platform/linux/linux_mount_tools.h"

#include "core/off_loop.h"
#include "core/registry.h"
#include "platform/mount_point_choice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

LinuxMountTools::Options LinuxMountTools::Options::defaults() {
    Options o;
    o.programDir = QCoreApplication::applicationDirPath();
    o.systemDirs = {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
    o.searchPath = qEnvironmentVariable("PATH");
    o.fuseDevice = QStringLiteral("/dev/fuse");
    o.fuseHelpers = {QStringLiteral("fusermount3"), QStringLiteral("fusermount")};
    o.supportDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/Quelta Drovi");
    // Eight places, as Windows has the eight letters S to Z.
    const QString home = QDir::homePath() + QStringLiteral("/Quelta Drovi");
    o.mountFolders = {home};
    for (int i = 2; i <= 8; ++i) {
        o.mountFolders.append(home + QStringLiteral(" %1").arg(i));
    }
    o.mountInfo = QStringLiteral("/proc/self/mountinfo");
    o.opener = QStringLiteral("xdg-open");
    return o;
}

static bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

static QStringList splitSearchPath(const QString& searchPath) {
    return searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QCoro::Task<std::optional<QString>> LinuxMountTools::rclonePath() {
    QStringList candidates;
    if (!_options.programDir.isEmpty()) {
        candidates.append(_options.programDir + QStringLiteral("/rclone"));
    }
    for (const QString& dir : _options.systemDirs) {
        candidates.append(dir + QStringLiteral("/rclone"));
    }
    if (auto found = MountPointChoice::firstMatching(candidates, isExecutableFile)) {
        co_return found;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("rclone"),
                                                          splitSearchPath(_options.searchPath));
    if (!onPath.isEmpty()) {
        co_return onPath;
    }
    co_return std::nullopt;
}

bool LinuxMountTools::hasUserFilesystemDriver() {
    if (!QFileInfo::exists(_options.fuseDevice)) {
        return false;
    }
    const QStringList dirs = splitSearchPath(_options.searchPath);
    for (const QString& helper : _options.fuseHelpers) {
        if (!QStandardPaths::findExecutable(helper, dirs).isEmpty()) {
            return true;
        }
    }
    return false;
}

QString LinuxMountTools::supportDir() {
    return _options.supportDir;
}

// Reads the mount table rather than the folder itself, so that a hung mount cannot block us.
bool LinuxMountTools::isMountPoint(const QString& folder, const QString& fsType) const {
    QFile table(_options.mountInfo);
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QFileInfo info(folder);
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString wanted = QDir::cleanPath((parent.isEmpty() ? info.absolutePath() : parent) +
                                           QLatin1Char('/') + info.fileName());
    return MountPointChoice::mountPoints(table.readAll(), fsType).contains(wanted);
}

std::optional<QString> LinuxMountTools::prepareMountPoint() {
    const std::optional<QString> folder = MountPointChoice::firstFreeFolder(
        _options.mountFolders, [this](const QString& f) { return isMountPoint(f); });
    if (folder) {
        // A folder that cannot be made is left to rclone, whose log then says why.
        QDir().mkpath(*folder);
    }
    return folder;
}

bool LinuxMountTools::isMounted(const QString& target) {
    return isMountPoint(target, QStringLiteral("fuse.rclone"));
}

QString LinuxMountTools::localPath(const QString& target, const QString& username) {
    return target + QStringLiteral("/") + username;
}

QCoro::Task<void> LinuxMountTools::reveal(QString path) {
    return runOpener(_options.opener, QStringList{path});
}

void LinuxMountTools::stop(QProcess& process) {
    // rclone unmounts its folder on SIGTERM; a killed rclone would leave a dead mount behind.
    process.terminate();
}

bool LinuxMountTools::processRunning(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The state follows the command name in brackets; an ended process left unreaped is "Z".
    const QByteArray fields = stat.readAll();
    const qsizetype end = fields.lastIndexOf(')');
    return end >= 0 && fields.mid(end + 2, 1) != "Z";
}

QCoro::Task<void> LinuxMountTools::refreshAttributes(QStringList paths) {
    // The kernel keeps a file's size and times for --attr-timeout; a forced statx asks the
    // mount again. It may wait on rclone, so it runs beside the event loop.
    const std::function<bool()> refresh = [paths] {
        for (const QString& path : paths) {
            struct statx fresh {};
            ::statx(AT_FDCWD, QFile::encodeName(path).constData(),
                    AT_STATX_FORCE_SYNC | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &fresh);
        }
        return true;
    };
    co_await offLoop(refresh, Registry::instance().scaled(10s));
}

std::unique_ptr<MountTools> createMountTools() {
    return std::make_unique<LinuxMountTools>();
}

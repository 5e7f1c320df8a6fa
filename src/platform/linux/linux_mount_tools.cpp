#include "platform/linux/linux_mount_tools.h"

#include "core/console.h"
#include "core/off_loop.h"
#include "core/registry.h"
#include "platform/impl/run_opener.h"
#include "platform/mount_point_choice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

LinuxMountTools::Options LinuxMountTools::Options::defaults() {
    Options o;
    o.programDir = QCoreApplication::applicationDirPath();
    o.relayProgram = o.programDir + QStringLiteral("/quelta-drive-relay");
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
    return QFileInfo::exists(_options.fuseDevice) && !fuseHelper().isEmpty();
}

QString LinuxMountTools::supportDir() {
    return _options.supportDir;
}

// The source that the mount gives rclone (its --devname), which tells our mounts from others.
static const QString ourSource = QStringLiteral("Quelta Drovi");

// Reads the mount table rather than the folder itself, so that a hung mount cannot block us.
bool LinuxMountTools::isMountPoint(const QString& folder, const QString& fsType,
                                   const QString& source) const {
    QFile table(_options.mountInfo);
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QFileInfo info(folder);
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString wanted = QDir::cleanPath((parent.isEmpty() ? info.absolutePath() : parent) +
                                           QLatin1Char('/') + info.fileName());
    return MountPointChoice::mountPoints(table.readAll(), fsType, source).contains(wanted);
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

QCoro::Task<bool> LinuxMountTools::reveal(QString path) {
    // xdg-open ends with 0 once a program took the folder, with another code when none could.
    return openFolder(_options.opener, std::move(path), true);
}

QString LinuxMountTools::fuseHelper() const {
    const QStringList dirs = splitSearchPath(_options.searchPath);
    for (const QString& helper : _options.fuseHelpers) {
        const QString found = QStandardPaths::findExecutable(helper, dirs);
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

QCoro::Task<void> LinuxMountTools::unmount(QString folder, QStringList options) {
    const QString helper = fuseHelper();
    if (helper.isEmpty()) {
        co_return;
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(helper, options << folder);
    const std::chrono::milliseconds bound = Registry::instance().scaled(10s);
    if (co_await waitForProcessStart(process, bound) &&
        !co_await waitForProcessEnd(process, bound)) {
        process.kill();
        co_await waitForProcessEnd(process, bound);
    }
}

QCoro::Task<bool> LinuxMountTools::release(QString target) {
    if (isMounted(target)) {
        // Unlike the unmount that rclone tries as it ends, this one fails while the folder is
        // in use, and then changes nothing.
        const QStringList options{QStringLiteral("-u")};
        co_await unmount(target, options);
    }
    co_return !isMounted(target);
}

// The targets of the links in /proc/<pid>/fd and of each process's working and root folders
// that lie in `target`; read with readlink alone, which never waits on a mount.
static QStringList openPathsIn(const QString& target) {
    const QByteArray inside = QFile::encodeName(target) + '/';
    QStringList found;
    const auto look = [&](const QByteArray& link) {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(link.constData(), buffer, sizeof(buffer));
        if (length <= 0) {
            return;
        }
        const QByteArray path(buffer, length);
        if ((path + '/').startsWith(inside)) {
            const QString decoded = QFile::decodeName(path);
            if (!found.contains(decoded)) {
                found.append(decoded);
            }
        }
    };
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const QByteArray pid(entry->d_name);
        if (pid.isEmpty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) {
            continue;
        }
        const QByteArray base = "/proc/" + pid;
        look(base + "/cwd");
        look(base + "/root");
        if (DIR* fds = ::opendir((base + "/fd").constData())) {
            while (const dirent* fd = ::readdir(fds)) {
                if (fd->d_name[0] != '.') {
                    look(base + "/fd/" + fd->d_name);
                }
            }
            ::closedir(fds);
        }
    }
    ::closedir(proc);
    return found;
}

QCoro::Task<QStringList> LinuxMountTools::openPaths(QString target) {
    const std::function<QStringList()> scan = [target] {
        return openPathsIn(target);
    };
    co_return (co_await offLoop(scan, Registry::instance().scaled(10s))).value_or(QStringList{});
}

QCoro::Task<void> LinuxMountTools::liftDeadMounts() {
    for (const QString& folder : _options.mountFolders) {
        if (!isMountPoint(folder, QStringLiteral("fuse.rclone"), ourSource)) {
            continue;
        }
        // A mount whose rclone has gone answers at once that its end is not connected; a live
        // one answers, or keeps us waiting, and is left alone.
        const QByteArray path = QFile::encodeName(folder);
        const std::function<int()> probe = [path] {
            struct stat info {};
            return ::stat(path.constData(), &info) == 0 ? 0 : errno;
        };
        if (co_await offLoop(probe, Registry::instance().scaled(5s)) != ENOTCONN) {
            continue;
        }
        // Nothing serves it any more, so nothing is lost by letting go of it, in use or not.
        const QStringList options{QStringLiteral("-u"), QStringLiteral("-z")};
        co_await unmount(folder, options);
        Console::line(QStringLiteral("Lifted the dead mount left on ") + folder);
    }
}

void LinuxMountTools::prepareMountProcess(QProcess& process) {
    // rclone makes its log readable by the group and its cache's records by everyone.
    process.setChildProcessModifier([] { ::umask(S_IRWXG | S_IRWXO); });
}

bool LinuxMountTools::stop(QProcess& process) {
    // rclone unmounts its folder on SIGTERM; a killed rclone would leave a dead mount behind.
    process.terminate();
    return true;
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

#include "platform/windows/windows_mount_tools.h"

#include "core/registry.h"
#include "platform/mount_point_choice.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

using namespace std::chrono_literals;

static bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

QCoro::Task<std::optional<QString>> WindowsMountTools::rclonePath() {
    const QStringList candidates =
        MountPointChoice::windowsRcloneCandidates(QCoreApplication::applicationFilePath());
    if (auto found = MountPointChoice::firstMatching(
            candidates, [](const QString& path) { return QFileInfo(path).isFile(); })) {
        co_return found;
    }
    QProcess where;
    where.setStandardInputFile(QProcess::nullDevice());
    where.start(QStringLiteral("where"), {QStringLiteral("rclone.exe")});
    if (!co_await waitForProcessStart(where, Registry::instance().scaled(10s))) {
        co_return std::nullopt;
    }
    if (!co_await waitForProcessEnd(where, Registry::instance().scaled(10s))) {
        where.kill();
        where.waitForFinished(1000);
        co_return std::nullopt;
    }
    if (where.exitStatus() != QProcess::NormalExit || where.exitCode() != 0) {
        co_return std::nullopt;
    }
    QStringDecoder systemCodePage(QStringDecoder::System);
    const QString output = systemCodePage(where.readAllStandardOutput());
    co_return MountPointChoice::firstNonBlankLine(output);
}

bool WindowsMountTools::hasUserFilesystemDriver() {
    return exists(QStringLiteral("C:\\Program Files (x86)\\WinFsp\\bin\\winfsp-x64.dll")) ||
           exists(QStringLiteral("C:\\Program Files\\WinFsp\\bin\\winfsp-x64.dll"));
}

QString WindowsMountTools::supportDir() {
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) {
        base = QDir::toNativeSeparators(QDir::tempPath());
    }
    return base + QStringLiteral("\\Quelta Drovi");
}

std::optional<QString> WindowsMountTools::prepareMountPoint() {
    return MountPointChoice::firstFreeDriveLetter(exists);
}

bool WindowsMountTools::isMounted(const QString& target) {
    const QString root = target.endsWith(QLatin1Char(':')) ? target + QStringLiteral("\\") : target;
    return exists(root);
}

QString WindowsMountTools::localPath(const QString& target, const QString& username) {
    return target + QStringLiteral("\\") + username;
}

QCoro::Task<void> WindowsMountTools::reveal(QString path) {
    return runOpener(QStringLiteral("explorer"), QStringList{path});
}

void WindowsMountTools::stop(QProcess& process) {
    // A console program gets no close message: end it at once.
    process.kill();
}

QCoro::Task<void> WindowsMountTools::refreshAttributes(QStringList paths) {
    // WinFsp keeps what it knows of a file for --attr-timeout and has no call to drop it from
    // outside; rclone's own caches were dropped by the caller, so the drive catches up then.
    Q_UNUSED(paths);
    co_return;
}

std::unique_ptr<MountTools> createMountTools() {
    return std::make_unique<WindowsMountTools>();
}

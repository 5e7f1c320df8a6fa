#include "platform/windows/windows_mount_tools.h"

#include "core/off_loop.h"
#include "core/registry.h"
#include "platform/impl/run_opener.h"
#include "platform/mount_point_choice.h"
#include "platform/win32/drive_letters.h"
#include "platform/win32/rclone_lookup.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <windows.h>

using namespace std::chrono_literals;

static bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

QString WindowsMountTools::relayProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quelta-drive-relay.exe");
}

QCoro::Task<std::optional<QString>> WindowsMountTools::rclonePath() {
    const QStringList candidates =
        MountPointChoice::windowsRcloneCandidates(QCoreApplication::applicationFilePath());
    if (auto found = MountPointChoice::firstMatching(
            candidates, [](const QString& path) { return QFileInfo(path).isFile(); })) {
        co_return found;
    }
    // "where" runs on a worker thread of its own, so that the event loop goes on meanwhile.
    const auto bound = Registry::instance().scaled(10s);
    // runWhere ends the program at its bound; the wait's own bound only guards against a hang.
    const std::optional<std::optional<std::string>> output =
        co_await offLoop<std::optional<std::string>>(
            [bound] { return Win32::runWhere(L"rclone.exe", static_cast<DWORD>(bound.count())); },
            bound + 10s);
    if (!output || !*output) {
        co_return std::nullopt;
    }
    QStringDecoder systemCodePage(QStringDecoder::System);
    co_return MountPointChoice::firstNonBlankLine(
        systemCodePage(QByteArray::fromStdString(**output)));
}

bool WindowsMountTools::hasUserFilesystemDriver() {
    return Win32::hasWinFsp();
}

QString WindowsMountTools::supportDir() {
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) {
        base = QDir::toNativeSeparators(QDir::tempPath());
    }
    return base + QStringLiteral("\\Quelta Drovi");
}

std::optional<QString> WindowsMountTools::prepareMountPoint() {
    const std::optional<std::wstring> letter = Win32::firstFreeDriveLetter();
    return letter ? std::optional<QString>(QString::fromStdWString(*letter)) : std::nullopt;
}

bool WindowsMountTools::isMounted(const QString& target) {
    const QString root = target.endsWith(QLatin1Char(':')) ? target + QStringLiteral("\\") : target;
    return exists(root);
}

QString WindowsMountTools::localPath(const QString& target, const QString& username) {
    return target + QStringLiteral("\\") + username;
}

QCoro::Task<bool> WindowsMountTools::reveal(QString path) {
    // Explorer's exit code says nothing: it is 1 also when it showed the folder.
    return openFolder(QStringLiteral("explorer"), std::move(path), false);
}

void WindowsMountTools::prepareMountProcess(QProcess&) {
    // What it makes under the roaming application data inherits that folder's access, the user's.
}

bool WindowsMountTools::stop(QProcess&) {
    // A console program without a console gets no close message, and one ended outright cannot
    // lift its drive or close its cache: rclone's remote control asks it to end instead.
    return false;
}

bool WindowsMountTools::processRunning(qint64 pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return false;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

QCoro::Task<void> WindowsMountTools::refreshAttributes(QStringList paths) {
    // WinFsp keeps what it knows of a file for --attr-timeout and has no call to drop it from
    // outside; rclone's own caches were dropped by the caller, so the drive catches up then.
    Q_UNUSED(paths);
    co_return;
}

// WinFsp takes the drive away when rclone ends, files open in it or not, and leaves nothing
// behind; a handle still open then fails on its next use.
QCoro::Task<bool> WindowsMountTools::release(QString target) {
    Q_UNUSED(target);
    co_return true;
}

QCoro::Task<QStringList> WindowsMountTools::openPaths(QString target) {
    Q_UNUSED(target);
    co_return QStringList{};
}

QCoro::Task<void> WindowsMountTools::liftDeadMounts() {
    co_return;
}

std::unique_ptr<MountTools> createMountTools() {
    return std::make_unique<WindowsMountTools>();
}

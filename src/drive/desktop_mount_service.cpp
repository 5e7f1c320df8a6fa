#include "drive/desktop_mount_service.h"

#include "core/app_error.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "platform/mount_tools.h"

#include <QCoroProcess>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

using namespace std::chrono_literals;

static const QString mountedPagesKey = QStringLiteral("drovi_desktop_mounted_pages");

QString mountBlockerText(MountBlocker blocker) {
    switch (blocker) {
    case MountBlocker::rcloneMissing:
        return QStringLiteral("MountBlocker.rcloneMissing");
    case MountBlocker::fuseMissing:
        return QStringLiteral("MountBlocker.fuseMissing");
    }
    return {};
}

static StateError blockerError(const QList<MountBlocker>& blockers) {
    QStringList texts;
    for (MountBlocker b : blockers) {
        texts.append(mountBlockerText(b));
    }
    return StateError(QStringLiteral("Non si puo` montare: ") + texts.join(QStringLiteral(", ")));
}

DesktopMountService& DesktopMountService::instance() {
    // Never destroyed: the rclone process it owns outlives the program on purpose.
    static auto* service = new DesktopMountService();
    return *service;
}

MountTools& DesktopMountService::tools() {
    return Registry::instance().mountTools();
}

QCoro::Task<std::optional<QString>> DesktopMountService::_rclonePath() {
    co_return co_await tools().rclonePath();
}

bool DesktopMountService::_hasUserFilesystemDriver() {
    return tools().hasUserFilesystemDriver();
}

QCoro::Task<QList<MountBlocker>> DesktopMountService::blockers() {
    QList<MountBlocker> found;
    if (!(co_await _rclonePath())) {
        found.append(MountBlocker::rcloneMissing);
    }
    if (!_hasUserFilesystemDriver()) {
        found.append(MountBlocker::fuseMissing);
    }
    co_return found;
}

QString DesktopMountService::_supportDir() {
    const QString dir = tools().supportDir();
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        // It holds the drive tokens, if only in rclone's obscured form.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir;
}

QCoro::Task<QString> DesktopMountService::_obscure(QString rclone, QString token) {
    const auto failed = [] {
        return StateError(QStringLiteral("rclone non ha potuto offuscare il token"));
    };
    QProcess obscure;
    obscure.setStandardErrorFile(QProcess::nullDevice());
    // The token goes through standard input, never on the command line.
    obscure.start(rclone, {QStringLiteral("obscure"), QStringLiteral("-")});
    if (!co_await waitForProcessStart(obscure, Registry::instance().scaled(10s))) {
        throw failed();
    }
    obscure.write(token.toUtf8() + '\n');
    obscure.closeWriteChannel();
    if (!co_await waitForProcessEnd(obscure, Registry::instance().scaled(30s))) {
        obscure.kill();
        obscure.waitForFinished(1000);
        throw failed();
    }
    if (obscure.exitStatus() != QProcess::NormalExit || obscure.exitCode() != 0) {
        throw failed();
    }
    co_return QString::fromUtf8(obscure.readAllStandardOutput()).trimmed();
}

QCoro::Task<QString> DesktopMountService::_writeConfig(QString rclone) {
    QString text;
    QStringList upstreams;
    // Copied, so that a change of the set cannot shift the numbering while tokens are obscured.
    const QList<DriveCredentials> sites = _mounted;
    for (qsizetype i = 0; i < sites.size(); ++i) {
        const DriveCredentials& site = sites[i];
        const QString remote = QStringLiteral("site%1").arg(i);
        const QString pass = co_await _obscure(rclone, site.token);
        text += QStringLiteral("[") + remote + QStringLiteral("]\n");
        text += QStringLiteral("type = webdav\n");
        text += QStringLiteral("url = ") + site.url + QStringLiteral("\n");
        text += QStringLiteral("vendor = other\n");
        text += QStringLiteral("user = ") + site.username + QStringLiteral("\n");
        text += QStringLiteral("pass = ") + pass + QStringLiteral("\n");
        text += QStringLiteral("\n");
        upstreams.append(QStringLiteral("\"") + site.username + QStringLiteral("=") + remote +
                         QStringLiteral(":\""));
    }
    text += QStringLiteral("[quelta]\n");
    text += QStringLiteral("type = combine\n");
    text +=
        QStringLiteral("upstreams = ") + upstreams.join(QLatin1Char(' ')) + QStringLiteral("\n");

    const QString path = _supportDir() + QStringLiteral("/rclone.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw AppError(QStringLiteral("Non si puo` scrivere ") + path + QStringLiteral(": ") +
                       file.errorString());
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        throw AppError(QStringLiteral("Non si puo` scrivere ") + path + QStringLiteral(": ") +
                       file.errorString());
    }
    file.close();
    co_return path;
}

QString DesktopMountService::_prepareMountPoint() {
    return tools().prepareMountPoint();
}

bool DesktopMountService::_isMounted(const QString& letter) {
    return tools().isMounted(letter);
}

QCoro::Task<bool> DesktopMountService::_waitUntilMounted(QString letter) {
    for (int attempt = 0; attempt < 60; ++attempt) {
        co_await QCoro::sleepFor(Registry::instance().scaled(500ms));
        if (_isMounted(letter)) {
            co_return true;
        }
        // An rclone that has ended brings no drive: no need to wait out the rest.
        if (_process == nullptr || _process->state() == QProcess::NotRunning) {
            co_return false;
        }
    }
    co_return false;
}

QString DesktopMountService::_logTail(const QString& logPath) {
    QFile log(logPath);
    if (!log.exists() || !log.open(QIODevice::ReadOnly)) {
        return {};
    }
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = QString::fromUtf8(log.readAll()).split(lineEnd);
    // A line ending closes a line; it does not open an empty one after it.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    if (lines.size() > 12) {
        lines = lines.mid(lines.size() - 12);
    }
    return lines.join(QLatin1Char('\n'));
}

void DesktopMountService::_stop() {
    if (_process != nullptr) {
        tools().stop(*_process);
        _stopping.append(_process);
    }
    _process = nullptr;
    _driveLetter.reset();
}

QCoro::Task<void> DesktopMountService::_awaitStopped() {
    const QList<QProcess*> stopping = std::exchange(_stopping, {});
    for (QProcess* process : stopping) {
        if (!co_await waitForProcessEnd(*process, Registry::instance().scaled(15s))) {
            process->kill();
            co_await waitForProcessEnd(*process, Registry::instance().scaled(10s));
        }
        process->deleteLater();
    }
}

void DesktopMountService::_persistMounted() {
    QStringList ids;
    for (const DriveCredentials& site : _mounted) {
        ids.append(site.pageId);
    }
    Registry::instance().settings().setStringList(mountedPagesKey, ids);
}

void DesktopMountService::_unmountAllNow() {
    _mounted.clear();
    _stop();
    _persistMounted();
}

QCoro::Task<void> DesktopMountService::_remount() {
    _stop();
    // One rclone at a time: the one that serves the old set must be gone before the next.
    co_await _awaitStopped();
    const std::optional<QString> rclone = co_await _rclonePath();
    if (!rclone) {
        throw blockerError({MountBlocker::rcloneMissing});
    }
    const QString config = co_await _writeConfig(*rclone);
    const QString letter = _prepareMountPoint();
    const QString logPath = _supportDir() + QStringLiteral("/drive.log");
    if (QFile::exists(logPath) && !QFile::remove(logPath)) {
        throw AppError(QStringLiteral("Non si puo` cancellare ") + logPath);
    }

    const QStringList arguments = {_mountVerb(),
                                   QStringLiteral("quelta:"),
                                   letter,
                                   QStringLiteral("--config"),
                                   config,
                                   QStringLiteral("--vfs-cache-mode"),
                                   QStringLiteral("full"),
                                   QStringLiteral("--vfs-cache-max-age"),
                                   QStringLiteral("72h"),
                                   QStringLiteral("--vfs-cache-max-size"),
                                   QStringLiteral("2G"),
                                   QStringLiteral("--dir-cache-time"),
                                   QStringLiteral("30m"),
                                   QStringLiteral("--attr-timeout"),
                                   QStringLiteral("30s"),
                                   QStringLiteral("--links"),
                                   QStringLiteral("--volname"),
                                   QStringLiteral("Quelta Drovi"),
                                   QStringLiteral("--devname"),
                                   QStringLiteral("Quelta Drovi"),
                                   QStringLiteral("--log-file"),
                                   logPath,
                                   QStringLiteral("--log-level"),
                                   QStringLiteral("NOTICE")};
    auto* process = new QProcess();
    // rclone's output is not read; with no pipes to us it keeps running after we exit.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(*rclone, arguments);
    if (!co_await waitForProcessStart(*process, Registry::instance().scaled(10s))) {
        const QString reason = process->errorString();
        process->deleteLater();
        throw AppError(QStringLiteral("Non si puo` avviare rclone: ") + reason);
    }
    _process = process;
    _driveLetter = letter;

    if (co_await _waitUntilMounted(letter)) {
        co_return;
    }
    const QString tail = _logTail(logPath);
    _unmountAllNow();
    if (!tail.isEmpty()) {
        throw StateError(QStringLiteral("Il disco non si e` montato:\n\n") + tail +
                         QStringLiteral("\n\n(log: ") + logPath + QStringLiteral(")"));
    }
    throw StateError(QStringLiteral("Il disco non si e` montato. Dettagli in ") + logPath);
}

QCoro::Task<void> DesktopMountService::_guardBlockers() {
    const QList<MountBlocker> found = co_await blockers();
    if (!found.isEmpty()) {
        throw blockerError(found);
    }
}

void DesktopMountService::_put(const DriveCredentials& credentials) {
    for (DriveCredentials& site : _mounted) {
        if (site.pageId == credentials.pageId) {
            site = credentials;
            return;
        }
    }
    _mounted.append(credentials);
}

QCoro::Task<MountedDrive> DesktopMountService::mountSite(DriveCredentials credentials) {
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _guardBlockers();
    _put(credentials);
    co_await _remount();
    _persistMounted();
    co_return MountedDrive{};
}

QCoro::Task<void> DesktopMountService::mountSites(QList<DriveCredentials> list) {
    if (list.isEmpty()) {
        co_return;
    }
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _guardBlockers();
    for (const DriveCredentials& credentials : list) {
        _put(credentials);
    }
    co_await _remount();
    _persistMounted();
}

QCoro::Task<void> DesktopMountService::unmountSite(QString pageId) {
    const MountTurns::Turn turn = co_await _turns.take();
    const auto removed = _mounted.removeIf(
        [&pageId](const DriveCredentials& site) { return site.pageId == pageId; });
    if (removed == 0) {
        co_return;
    }
    if (_mounted.isEmpty()) {
        _unmountAllNow();
        co_return;
    }
    co_await _remount();
    _persistMounted();
}

QCoro::Task<void> DesktopMountService::unmountAll() {
    const MountTurns::Turn turn = co_await _turns.take();
    _unmountAllNow();
}

QCoro::Task<QStringList> DesktopMountService::rememberedPageIds() {
    co_return Registry::instance()
        .settings()
        .getStringList(mountedPagesKey)
        .value_or(QStringList{});
}

bool DesktopMountService::isMountedPage(const QString& pageId) const {
    if (_process == nullptr) {
        return false;
    }
    return std::any_of(_mounted.begin(), _mounted.end(),
                       [&pageId](const DriveCredentials& site) { return site.pageId == pageId; });
}

std::optional<QString> DesktopMountService::localPathFor(const QString& pageId) const {
    if (!_driveLetter) {
        return std::nullopt;
    }
    for (const DriveCredentials& site : _mounted) {
        if (site.pageId == pageId) {
            return tools().localPath(*_driveLetter, site.username);
        }
    }
    return std::nullopt;
}

QCoro::Task<void> DesktopMountService::revealInFileManager(QString pageId) {
    const std::optional<QString> path = localPathFor(pageId);
    if (!path) {
        co_return;
    }
    co_await tools().reveal(*path);
}

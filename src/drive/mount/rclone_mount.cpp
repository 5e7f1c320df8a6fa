#include "drive/mount/rclone_mount.h"

#include "core/app_error.h"
#include "core/console.h"
#include "core/registry.h"
#include "drive/mount/mount_configuration.h"
#include "platform/mount_tools.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

using namespace std::chrono_literals;

static MountTools& tools() {
    return Registry::instance().mountTools();
}

QStringList RcloneMount::mountArguments(const QString& config, const QString& target,
                                        const QString& logPath) {
    return {QStringLiteral("mount"), QStringLiteral("quelta:"), target, QStringLiteral("--config"),
            config, QStringLiteral("--vfs-cache-mode"), QStringLiteral("full"),
            QStringLiteral("--vfs-cache-max-age"), QStringLiteral("72h"),
            QStringLiteral("--vfs-cache-max-size"), QStringLiteral("2G"),
            // A drive sends no notice of a change made on the server (a web edit, another
            // client): a listing kept longer would show a file that grew cut off, one that
            // shrank as unreadable, and no new folder, for as long as it is kept.
            QStringLiteral("--dir-cache-time"), QStringLiteral("10s"),
            QStringLiteral("--attr-timeout"), QStringLiteral("30s"), QStringLiteral("--links"),
            QStringLiteral("--volname"), QStringLiteral("Quelta Drovi"),
            QStringLiteral("--devname"), QStringLiteral("Quelta Drovi"),
            QStringLiteral("--log-file"), logPath, QStringLiteral("--log-level"),
            QStringLiteral("NOTICE")};
}

bool RcloneMount::ended() const {
    return _process == nullptr || _process->state() == QProcess::NotRunning;
}

QCoro::Task<bool> RcloneMount::start(QString rclone, QString config, QString target,
                                     RcloneControl control, DriveRelay relay) {
    QStringList arguments = mountArguments(config, target, _configuration.logPath());
    // Our own cache, which only this rclone uses, and a remote control only we can reach.
    arguments += {QStringLiteral("--cache-dir"), _configuration.cacheDir()};
    arguments += control.arguments(_configuration.htpasswdPath());
    auto* process = new QProcess();
    // rclone's output is not read; with no pipes to us it keeps running after we exit.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    tools().prepareMountProcess(*process);
    process->start(rclone, arguments);
    if (!co_await waitForProcessStart(*process, Registry::instance().scaled(10s))) {
        const QString reason = process->errorString();
        process->deleteLater();
        drop(relay);
        throw AppError(QStringLiteral("Non si puo` avviare rclone: ") + reason);
    }
    // The relay lives as long as this rclone.
    relay.serve(process->processId());
    _process = process;
    _target = target;
    _control = control;
    _relay = relay;
    co_return co_await _waitUntilMounted(target);
}

QCoro::Task<bool> RcloneMount::_waitUntilMounted(QString target) {
    for (int attempt = 0; attempt < 60; ++attempt) {
        co_await QCoro::sleepFor(Registry::instance().scaled(500ms));
        if (tools().isMounted(target)) {
            co_return true;
        }
        // An rclone that has ended brings no drive: no need to wait out the rest.
        if (ended()) {
            co_return false;
        }
    }
    co_return false;
}

QString RcloneMount::logTail(const QString& logPath) {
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

QCoro::Task<void> RcloneMount::_askToQuit(RcloneControl control, QPointer<QProcess> process) {
    // rclone ends as on SIGTERM, its mount lifted, a moment after it has answered.
    _configuration.keyInUse();
    const QString method = QStringLiteral("core/quit");
    const QJsonObject none;
    const bool answered =
        (co_await control.call(method, none, Registry::instance().scaled(5s))).has_value();
    if (!answered) {
        Console::line(QStringLiteral("rclone did not answer the request to end: ") +
                      control.target);
    }
    _configuration.keyFreed(_process != nullptr);
    // Ended outright only as the last resort.
    const QDeadlineTimer bound(Registry::instance().scaled(15s));
    while (process && process->state() != QProcess::NotRunning && !bound.hasExpired()) {
        co_await QCoro::sleepFor(100ms);
    }
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
    }
}

void RcloneMount::drop(DriveRelay relay) {
    relay.cancel();
    _stoppingRelays.append(relay);
}

void RcloneMount::stop() {
    if (_process != nullptr) {
        if (!tools().stop(*_process) && _control) {
            _askToQuit(*_control, _process);
        }
        _stopping.append(_process);
    }
    if (_relay) {
        // It ends once that rclone has.
        _stoppingRelays.append(*_relay);
    }
    _process = nullptr;
    _target.reset();
    _control.reset();
    _relay.reset();
}

void RcloneMount::abandon() {
    if (_process != nullptr) {
        _abandoned.append(_process);
    }
    _process = nullptr;
    _target.reset();
    _control.reset();
    _relay.reset();
}

QCoro::Task<void> RcloneMount::awaitStopped() {
    const QList<QProcess*> stopping = std::exchange(_stopping, {});
    for (QProcess* process : stopping) {
        if (!co_await waitForProcessEnd(*process, Registry::instance().scaled(15s))) {
            process->kill();
            co_await waitForProcessEnd(*process, Registry::instance().scaled(10s));
        }
        process->deleteLater();
    }
    QList<DriveRelay> relays = std::exchange(_stoppingRelays, {});
    for (DriveRelay& relay : relays) {
        co_await relay.finish(Registry::instance().scaled(40s));
    }
}

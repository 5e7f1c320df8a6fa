#include "drive/mount/earlier_mount.h"

#include "core/app_error.h"
#include "core/console.h"
#include "core/registry.h"
#include "drive/mount/mount_configuration.h"
#include "drive/mount/mount_drain.h"
#include "drive/mount/rclone_mount.h"
#include "platform/mount_tools.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>

using namespace std::chrono_literals;

static QString cleanPath(const QString& path) {
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QCoro::Task<void> EarlierMount::stop() {
    // While a mount of ours runs, the saved remote control is its own.
    if (_rclone.process() != nullptr) {
        co_return;
    }
    // The saved record names the rclone that last ran on our cache.
    if (std::optional<RcloneControl> saved = RcloneControl::load(_configuration.controlPath())) {
        _leftover = saved;
    }
    if (!_leftover) {
        co_return;
    }
    const RcloneControl control = *_leftover;
    const Registry& registry = Registry::instance();
    MountTools& tools = Registry::instance().mountTools();
    // A busy machine may keep rclone from answering at once: only a sure answer counts.
    RcloneControl::Reply first;
    for (int attempt = 0; attempt < 3 && !first.settled; ++attempt) {
        first = co_await control.exchange(QStringLiteral("vfs/stats"), {}, registry.scaled(5s));
    }
    if (!first.settled) {
        throw StateError(QStringLiteral("L'rclone di un avvio precedente non risponde: ") +
                         control.target);
    }
    const std::optional<QJsonObject>& stats = first.body;
    const QString cache = stats ? stats->value(QStringLiteral("diskCache"))
                                      .toObject()
                                      .value(QStringLiteral("path"))
                                      .toString()
                                : QString();
    // Ours only when it knows our key and works on our cache.
    if (!stats ||
        cleanPath(cache) != cleanPath(_configuration.cacheDir() + QStringLiteral("/vfs/quelta"))) {
        _leftover.reset();
        co_return;
    }
    Console::line(QStringLiteral("An earlier rclone still serves ") + control.target +
                  QStringLiteral(": stopping it once its uploads are done"));
    const QStringList earlierSites = _configuration.earlierUsernames();
    co_await _drain.finishUploads(control, false, earlierSites, {});
    qint64 earlier = 0;
    for (int attempt = 0; attempt < 3 && earlier <= 0; ++attempt) {
        const std::optional<QJsonObject> pid =
            co_await control.call(QStringLiteral("core/pid"), {}, registry.scaled(5s));
        earlier = pid ? pid->value(QStringLiteral("pid")).toInteger() : 0;
    }
    if (earlier <= 0) {
        throw StateError(QStringLiteral("L'rclone di un avvio precedente non risponde: ") +
                         control.target);
    }
    co_await _drain.release(control.target, earlierSites);
    co_await control.call(QStringLiteral("core/quit"), {}, registry.scaled(5s));
    const QDeadlineTimer gone(registry.scaled(30s));
    while (!gone.hasExpired()) {
        // Gone once nothing listens on its port any more, its folder is free and it has ended:
        // until then it may still write to the cache.
        const RcloneControl::Reply reply =
            co_await control.exchange(QStringLiteral("core/pid"), {}, registry.scaled(2s));
        if (reply.refused && !tools.isMounted(control.target) && !tools.processRunning(earlier)) {
            _leftover.reset();
            co_return;
        }
        co_await QCoro::sleepFor(registry.scaled(200ms));
    }
    throw StateError(QStringLiteral("L'rclone di un avvio precedente non si e` fermato: ") +
                     control.target);
}

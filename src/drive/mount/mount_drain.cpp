#include "drive/mount/mount_drain.h"

#include "core/app_error.h"
#include "core/off_loop.h"
#include "core/registry.h"
#include "drive/mount/mount_configuration.h"
#include "drive/mount/mount_notices.h"
#include "drive/mount/rclone_mount.h"
#include "platform/mount_tools.h"

#include <QCoroTimer>
#include <QDeadlineTimer>

using namespace std::chrono_literals;

static StateError stillLocal(const QStringList& sites) {
    return StateError(QStringLiteral("Le modifiche di %1 sono ancora solo su questo computer: "
                                     "il disco resta montato finche` non arrivano al server")
                          .arg(sites.join(QStringLiteral(", "))));
}

static StateError inUse(const QStringList& sites) {
    return StateError(QStringLiteral("Un programma usa ancora file di %1: il disco resta montato "
                                     "finche` non li chiude")
                          .arg(sites.join(QStringLiteral(", "))));
}

static QStringList usernamesOf(const QList<DriveCredentials>& sites) {
    QStringList names;
    for (const DriveCredentials& site : sites) {
        names.append(site.username);
    }
    return names;
}

QCoro::Task<std::optional<RcloneControl::LocalChanges>>
MountDrain::_localChanges(QStringList upstreams) {
    // One small file per cached file: read beside the event loop, which goes on drawing.
    const QString cache = _configuration.cacheDir();
    const std::function<RcloneControl::LocalChanges()> walk = [cache, upstreams] {
        return RcloneControl::localChanges(cache, upstreams);
    };
    co_return co_await offLoop(walk, 60s);
}

QCoro::Task<void> MountDrain::finishUploads(RcloneControl control, bool ours, QStringList sites,
                                            QString carried) {
    const Registry& registry = Registry::instance();
    // Waits while uploads go on; gives up when nothing moved for a while, or after a long bound.
    const std::chrono::milliseconds stallBound = registry.scaled(30s);
    const QDeadlineTimer overall(registry.scaled(10min));
    QDeadlineTimer stalled(stallBound);
    const std::chrono::milliseconds quietBound = registry.scaled(1s);
    std::optional<QDeadlineTimer> clean;
    std::optional<std::pair<qint64, double>> before;
    // The sites that this rclone serves; a change outside them it can never upload.
    const QStringList upstreams = ours ? usernamesOf(_mounted) : sites;
    QStringList local = sites;
    for (;;) {
        const RcloneControl::Reply reply =
            co_await control.exchange(QStringLiteral("vfs/stats"), {}, registry.scaled(5s));
        const std::optional<QJsonObject>& stats = reply.body;
        // A file still open, or closed a moment ago, is not queued yet; rclone's cache marks it
        // changed from the first write. Changes of sites outside the set are not waited for.
        std::optional<RcloneControl::LocalChanges> changes;
        if (stats) {
            changes = co_await _localChanges(upstreams);
        }
        if (!stats) {
            // An rclone that has ended, or no longer listens, uploads nothing more; a slow one is
            // asked again.
            const bool ended = ours ? _rclone.ended() : reply.settled;
            if (ended) {
                co_return;
            }
        } else if (changes) {
            local.clear();
            for (const QString& site : changes->sites) {
                if (sites.contains(site)) {
                    local.append(site);
                }
            }
            // rclone keeps retrying a change that none of its sites can take, for ever.
            const qint64 pending = std::max<qint64>(0, RcloneControl::pendingUploads(*stats) -
                                                           changes->stranded.size());
            // A file closed a moment ago reaches rclone's queue a little later: done only once
            // nothing has been pending for a while.
            if (pending == 0 && local.isEmpty()) {
                if (!clean) {
                    clean.emplace(quietBound);
                } else if (clean->hasExpired()) {
                    _notices.tellStranded(changes->stranded,
                                          RcloneControl::dataDirIn(_configuration.cacheDir()));
                    co_return;
                }
                co_await QCoro::sleepFor(registry.scaled(100ms));
                continue;
            }
            clean.reset();
            // Changes of a site whose credentials are being replaced reach the server through the
            // next mount, which uploads them from the same cache.
            if (!carried.isEmpty() && local == QStringList{carried}) {
                co_return;
            }
            const std::optional<QJsonObject> totals =
                co_await control.call(QStringLiteral("core/stats"), {}, registry.scaled(5s));
            const std::pair<qint64, double> now{
                pending + local.size(),
                totals ? totals->value(QStringLiteral("bytes")).toDouble() : 0.0};
            if (before && (now.first < before->first || now.second > before->second)) {
                stalled.setRemainingTime(stallBound);
            }
            before = now;
        } else {
            // A walk of the cache that has not ended is no sign that it is clean.
            clean.reset();
        }
        if (stalled.hasExpired() || overall.hasExpired()) {
            throw stillLocal(local.isEmpty() ? sites : local);
        }
        co_await QCoro::sleepFor(registry.scaled(250ms));
    }
}

QCoro::Task<void> MountDrain::finishOwnUploads(QString carried) {
    if (_rclone.process() != nullptr && _rclone.control()) {
        co_await finishUploads(*_rclone.control(), true, usernamesOf(_mounted), carried);
    }
}

QCoro::Task<void> MountDrain::release(QString target, QStringList sites) {
    MountTools& tools = Registry::instance().mountTools();
    // rclone, stopped while a program holds something open in its folder, leaves the folder
    // dead; so the folder is let go first, which fails, changing nothing, while it is in use.
    if (co_await tools.release(target)) {
        co_return;
    }
    const QStringList open = co_await tools.openPaths(target);
    QStringList busy;
    for (const QString& path : open) {
        const QString site = path.mid(target.size() + 1).section(QLatin1Char('/'), 0, 0);
        if (sites.contains(site) && !busy.contains(site)) {
            busy.append(site);
        }
    }
    throw inUse(busy.isEmpty() ? QStringList{target} : busy);
}

QCoro::Task<void> MountDrain::finishAndRelease(QString carried) {
    co_await finishOwnUploads(carried);
    if (_rclone.process() != nullptr && _rclone.target()) {
        co_await release(*_rclone.target(), usernamesOf(_mounted));
    }
}

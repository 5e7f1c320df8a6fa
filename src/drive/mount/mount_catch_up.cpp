#include "drive/mount/mount_catch_up.h"

#include "core/console.h"
#include "core/off_loop.h"
#include "core/registry.h"
#include "drive/mount/mount_configuration.h"
#include "drive/webdav_service.h"
#include "platform/mount_tools.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

using namespace std::chrono_literals;

// The segments of `drivePath` below the site's folder: the drive client's paths may carry the
// address's own path in front.
static QStringList partsOf(const DriveCredentials& site, const QString& drivePath) {
    QString path = QDir::cleanPath(QStringLiteral("/") + drivePath);
    const QString base = QDir::cleanPath(QStringLiteral("/") + QUrl(site.url).path());
    if (base != QStringLiteral("/") && (path == base || path.startsWith(base + '/'))) {
        path = path.mid(base.size());
    }
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString MountCatchUp::remoteOf(const DriveCredentials& site, const QString& drivePath) {
    const QStringList parts = partsOf(site, drivePath);
    return parts.isEmpty() ? site.username : site.username + '/' + parts.join('/');
}

// Reads the folder `dir` (a path inside the mount, the site's folder first) again, keeping its
// entries, so that what the system already holds of a changed file is brought up to date rather
// than left behind. A folder made after its parent was read is unknown to the mount, which
// answers for it with an error of its own: then the nearest folder above it that the mount
// knows is read again, which brings the new one in. False when none could be.
static QCoro::Task<bool> refreshNearest(RcloneControl control, QString dir) {
    const QString method = QStringLiteral("vfs/refresh");
    while (true) {
        QJsonObject params;
        params.insert(QStringLiteral("dir"), dir);
        const std::optional<QJsonObject> answer =
            co_await control.call(method, params, Registry::instance().scaled(30s));
        if (!answer) {
            co_return false;
        }
        const QJsonValue outcome = answer->value(QStringLiteral("result")).toObject().value(dir);
        if (outcome.toString() == QStringLiteral("OK")) {
            co_return true;
        }
        const qsizetype up = dir.lastIndexOf(QLatin1Char('/'));
        if (up < 0) {
            co_return false;
        }
        dir.truncate(up);
    }
}

QCoro::Task<void> MountCatchUp::beforeWrite(std::optional<RcloneControl> control,
                                            DriveCredentials site, QString drivePath) {
    const Registry& registry = Registry::instance();
    const QString remote = remoteOf(site, drivePath);
    const QString cache = _configuration.cacheDir();
    const std::function<std::optional<bool>()> look = [cache, remote] {
        return RcloneControl::pathHasLocalChange(cache, remote);
    };
    // rclone sends a closed file a few seconds after its last write; the wait goes on while
    // bytes move, and ends when nothing has moved for a while.
    const std::chrono::milliseconds stallBound = registry.scaled(30s);
    QDeadlineTimer stalled(stallBound);
    const QDeadlineTimer overall(registry.scaled(10min));
    std::optional<double> moved;
    bool told = false;
    for (;;) {
        const std::optional<std::optional<bool>> pending = co_await offLoop(look, 10s);
        if (pending && *pending == false) {
            co_return;
        }
        if (!told) {
            Console::line(QStringLiteral("The mount sends its change of ") + remote +
                          QStringLiteral(" before the program writes it"));
            told = true;
        }
        if (control) {
            const std::optional<QJsonObject> totals =
                co_await control->call(QStringLiteral("core/stats"), {}, registry.scaled(5s));
            const double bytes = totals ? totals->value(QStringLiteral("bytes")).toDouble() : 0.0;
            if (moved && bytes > *moved) {
                stalled.setRemainingTime(stallBound);
            }
            moved = bytes;
        }
        if (stalled.hasExpired() || overall.hasExpired()) {
            throw PendingMountChange(remote);
        }
        co_await QCoro::sleepFor(registry.scaled(100ms));
    }
}

QCoro::Task<void> MountCatchUp::removeFile(DriveCredentials site, QString mountedSite,
                                           QString drivePath) {
    const QStringList parts = partsOf(site, drivePath);
    // What the drive client refuses to delete is not removed here either.
    const bool refused = parts.isEmpty() || WebDAVService::isReadOnlyPath('/' + parts.join('/')) ||
                         std::any_of(parts.begin(), parts.end(), [](const QString& part) {
                             return WebDAVService::isHidden(part);
                         });
    if (refused) {
        co_return;
    }
    // rclone deletes the file on the server and drops its cached copy; the system forgets the
    // name, which it would otherwise keep leading to the old bytes for a while.
    const QString local = mountedSite + '/' + parts.join('/');
    const std::function<bool()> remove = [local] {
        return QFileInfo(local).isFile() && QFile::remove(local);
    };
    const std::optional<bool> removed = co_await offLoop(remove, Registry::instance().scaled(60s));
    if (!removed) {
        Console::line(QStringLiteral("The mount is slow to remove ") + local);
    }
}

QCoro::Task<void> MountCatchUp::afterChange(RcloneControl control, QString target,
                                            DriveCredentials site, QString mountedSite,
                                            QString drivePath) {
    const QStringList parts = partsOf(site, drivePath);
    const QString folder = QStringList(parts.mid(0, parts.size() - 1)).join('/');
    const QString inMount = site.username + (folder.isEmpty() ? QString() : '/' + folder);
    if (!co_await refreshNearest(control, inMount)) {
        Console::line(QStringLiteral("The mount did not read ") + inMount +
                      QStringLiteral(" again"));
        co_return;
    }
    QStringList local{folder.isEmpty() ? mountedSite : mountedSite + '/' + folder};
    if (!parts.isEmpty()) {
        local.append(mountedSite + '/' + parts.join('/'));
        co_await _dropCachedCopy(target, remoteOf(site, drivePath), local.last());
    }
    co_await Registry::instance().mountTools().refreshAttributes(local);
}

namespace {
enum class Dropped { done, changed, inUse, aside, failed };

// Moves the file `cached` to `aside` unless the record beside it tells a change that has not
// reached the server, or cannot be read now.
Dropped moveAside(const QString& cacheDir, const QString& remote, const QString& cached,
                  const QString& aside) {
    if (!QFileInfo(cached).isFile()) {
        return Dropped::done;
    }
    const std::optional<bool> changed = RcloneControl::pathHasLocalChange(cacheDir, remote);
    if (!changed) {
        // rclone rewrites the record as a program opens or closes the file: looked at again.
        return Dropped::inUse;
    }
    if (*changed) {
        return Dropped::changed;
    }
    QDir().mkpath(QFileInfo(aside).path());
    return QFile::rename(cached, aside) ? Dropped::aside : Dropped::failed;
}

// Removes the copy moved to `aside`, or, when a program had the file open meanwhile or rclone
// recorded a change of it, puts it back; unless rclone has made a new copy since, which is then
// the one it reads and writes.
Dropped settle(const QString& cacheDir, const QString& remote, const QString& cached,
               const QString& aside, bool inUse) {
    if (!inUse && RcloneControl::pathHasLocalChange(cacheDir, remote) == false) {
        return QFile::remove(aside) ? Dropped::done : Dropped::aside;
    }
    if (QFile::rename(aside, cached)) {
        return Dropped::inUse;
    }
    return QFileInfo::exists(cached) && QFile::remove(aside) ? Dropped::done : Dropped::aside;
}

// One try at dropping the cached copy of `remote` in the cache `cache`, moving it to `aside`.
QCoro::Task<Dropped> dropOnce(QString cache, QString target, QString remote, QString mountedFile,
                              QString aside) {
    const Registry& registry = Registry::instance();
    const QString cached = RcloneControl::dataDirIn(cache) + '/' + remote;
    const std::function<Dropped()> move = [cache, remote, cached, aside] {
        return moveAside(cache, remote, cached, aside);
    };
    const Dropped moved = (co_await offLoop(move, registry.scaled(10s))).value_or(Dropped::failed);
    if (moved != Dropped::aside) {
        co_return moved;
    }
    // Looked at once the copy is aside: a program that opens the file from now on makes rclone
    // read it anew.
    const QStringList open = co_await Registry::instance().mountTools().openPaths(target);
    const bool inUse = open.contains(mountedFile);
    const std::function<Dropped()> settled = [cache, remote, cached, aside, inUse] {
        return settle(cache, remote, cached, aside, inUse);
    };
    co_return (co_await offLoop(settled, registry.scaled(10s))).value_or(Dropped::aside);
}
} // namespace

QCoro::Task<void> MountCatchUp::_dropCachedCopy(QString target, QString remote,
                                                QString mountedFile) {
    // rclone tells a changed file from its cached copy by the size alone, so a copy of the size
    // of the new content would go on being served: it is moved out of rclone's way, and rclone
    // reads the file from the server at its next open. Not while rclone holds a change of the
    // file, nor while a program has it open: rclone would write what that program writes into
    // the copy moved away, and then find nothing to send. A program that reads the file a
    // moment is waited for.
    const Registry& registry = Registry::instance();
    const QString aside = _configuration.supportDir() + QStringLiteral("/dropped/") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDeadlineTimer patience(registry.scaled(10s));
    Dropped outcome = Dropped::inUse;
    while (outcome == Dropped::inUse) {
        outcome = co_await dropOnce(_configuration.cacheDir(), target, remote, mountedFile, aside);
        if (outcome == Dropped::inUse) {
            if (patience.hasExpired()) {
                break;
            }
            co_await QCoro::sleepFor(registry.scaled(250ms));
        }
    }
    switch (outcome) {
    case Dropped::changed:
        Console::line(QStringLiteral("The mounted copy of ") + remote +
                      QStringLiteral(" holds a change of its own: left as it is"));
        break;
    case Dropped::inUse:
        Console::line(QStringLiteral("The mounted copy of ") + remote +
                      QStringLiteral(" is open in a program: left as it is"));
        break;
    case Dropped::aside:
        Console::line(QStringLiteral("The mount's copy of ") + remote +
                      QStringLiteral(" is kept in ") + aside);
        break;
    case Dropped::failed:
        Console::line(QStringLiteral("The mount still shows an older copy of ") + remote);
        break;
    case Dropped::done:
        break;
    }
}

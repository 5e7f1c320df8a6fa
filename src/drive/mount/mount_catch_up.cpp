#include "drive/mount/mount_catch_up.h"

#include "core/console.h"
#include "core/off_loop.h"
#include "core/registry.h"
#include "drive/mount/mount_configuration.h"
#include "drive/mount/mount_drain.h"
#include "platform/mount_tools.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <atomic>
#include <memory>

using namespace std::chrono_literals;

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

QCoro::Task<void> MountCatchUp::afterChange(RcloneControl control, DriveCredentials site,
                                            QString mountedSite, QString drivePath,
                                            std::optional<QByteArray> written) {
    // The drive client's paths may carry the address's own path in front.
    QString path = QDir::cleanPath(QStringLiteral("/") + drivePath);
    const QString base = QDir::cleanPath(QStringLiteral("/") + QUrl(site.url).path());
    if (base != QStringLiteral("/") && (path == base || path.startsWith(base + '/'))) {
        path = path.mid(base.size());
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
    }
    co_await Registry::instance().mountTools().refreshAttributes(local);
    if (written && !parts.isEmpty()) {
        const QString remote = site.username + '/' + parts.join('/');
        const QString mountedFile = local.last();
        co_await _catchUp(control, site.pageId, site.username, remote, mountedFile, *written);
    }
}

static std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

static bool writeInPlace(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        return false;
    }
    const bool all = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return all && file.error() == QFileDevice::NoError;
}

// Keeps `turn` until `ended` is set.
static QCoro::Task<void> holdUntilEnded(MountTurns::Turn turn,
                                        std::shared_ptr<const std::atomic<bool>> ended) {
    const MountTurns::Turn held = std::move(turn);
    while (!ended->load(std::memory_order_acquire)) {
        co_await QCoro::sleepFor(50ms);
    }
}

QCoro::Task<void> MountCatchUp::_catchUp(RcloneControl control, QString pageId, QString username,
                                         QString remote, QString mountedFile, QByteArray written) {
    // No in-app write to this site runs meanwhile, and none starts until the mount's copy is on
    // the server.
    MountTurns::Turn turn = co_await _writeTurns[pageId].take();
    const Registry& registry = Registry::instance();
    const std::function<std::optional<QByteArray>()> read = std::bind(readWhole, mountedFile);
    const std::optional<std::optional<QByteArray>> done =
        co_await offLoop(read, registry.scaled(30s));
    const std::optional<QByteArray> shown = done.value_or(std::nullopt);
    if (!shown || *shown == written) {
        co_return;
    }
    // rclone tells a changed file from its cached copy by the size alone (the drive gives it no
    // hash and no times it trusts), so a new content of the same size leaves the old bytes in
    // its cache. Any other difference is somebody else's change.
    // An upload still waiting may be this file's, whatever its name in the cache.
    const QString statsMethod = QStringLiteral("vfs/stats");
    const QJsonObject none;
    const std::optional<QJsonObject> stats =
        co_await control.call(statsMethod, none, registry.scaled(5s));
    if (shown->size() != written.size() || !stats || RcloneControl::pendingUploads(*stats) > 0 ||
        RcloneControl::fileHasLocalChange(_configuration.cacheDir(), remote)) {
        Console::line(QStringLiteral("The mounted copy of ") + remote +
                      QStringLiteral(" may hold another change: left as it is"));
        co_return;
    }
    const std::optional<QByteArray> server = co_await _serverCopy(control, remote);
    if (server != written) {
        Console::line(QStringLiteral("The server's copy of ") + remote +
                      QStringLiteral(" changed meanwhile: the mounted copy is left as it is"));
        co_return;
    }
    // In place and at the same size, so that nothing but the stale bytes change.
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    const std::function<bool()> rewrite = [mountedFile, written, ended] {
        const bool all = writeInPlace(mountedFile, written);
        ended->store(true, std::memory_order_release);
        return all;
    };
    const std::optional<bool> rewritten = co_await offLoop(rewrite, registry.scaled(30s));
    if (!rewritten) {
        Console::line(QStringLiteral("The mount is slow to take the newer copy of ") + remote +
                      QStringLiteral(": no in-app write starts until it has"));
        // A later in-app write would land before this one, which would then overwrite it.
        holdUntilEnded(std::move(turn), ended);
        co_return;
    }
    if (!*rewritten) {
        Console::line(QStringLiteral("The mount still shows an older copy of ") + remote);
        co_return;
    }
    Console::line(QStringLiteral("The mount kept an older copy of ") + remote +
                  QStringLiteral(": written again through the mount"));
    // rclone uploads the copy, the same bytes, a few seconds later.
    const QStringList site(username);
    const QString carried;
    co_await _drain.finishUploads(control, true, site, carried);
}

QCoro::Task<std::optional<QByteArray>> MountCatchUp::_serverCopy(RcloneControl control,
                                                                 QString remote) {
    // rclone fetches it past the mount and its cache, with the site's own credentials.
    const QString dir = _configuration.supportDir() + QStringLiteral("/check");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString copy = dir + QStringLiteral("/copy");
    // rclone skips a copy onto a file of the same size.
    QFile::remove(copy);
    const QJsonObject params{{QStringLiteral("srcFs"), QStringLiteral("quelta:")},
                             {QStringLiteral("srcRemote"), remote},
                             {QStringLiteral("dstFs"), QStringLiteral(":local:") + dir},
                             {QStringLiteral("dstRemote"), QStringLiteral("copy")}};
    const QString method = QStringLiteral("operations/copyfile");
    const std::optional<QJsonObject> answer =
        co_await control.call(method, params, Registry::instance().scaled(60s));
    std::optional<QByteArray> bytes = answer ? readWhole(copy) : std::nullopt;
    QFile::remove(copy);
    co_return bytes;
}

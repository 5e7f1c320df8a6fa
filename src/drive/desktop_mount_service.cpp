#include "drive/desktop_mount_service.h"

#include "core/app_error.h"
#include "core/console.h"
#include "core/off_loop.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "drive/damaged_cache_files.h"
#include "drive/line_safe.h"
#include "platform/mount_tools.h"

#include <QCoroProcess>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <atomic>
#include <memory>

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

static QString configPathIn(const QString& dir) {
    return dir + QStringLiteral("/rclone.conf");
}
static QString controlPathIn(const QString& dir) {
    return dir + QStringLiteral("/remote-control.json");
}
static QString htpasswdPathIn(const QString& dir) {
    return dir + QStringLiteral("/remote-control.htpasswd");
}

static StateError blockerError(const QList<MountBlocker>& blockers) {
    QStringList texts;
    for (MountBlocker b : blockers) {
        texts.append(mountBlockerText(b));
    }
    return StateError(QStringLiteral("Non si puo` montare: ") + texts.join(QStringLiteral(", ")));
}

static StateError unsafeValue() {
    return StateError(QStringLiteral("Non si puo` montare: l'indirizzo, l'utente o il token di un "
                                     "sito contiene un a capo o un altro carattere di controllo"));
}

// One "key = value" line of the configuration; a value that could begin a line of its own, and
// so add settings of its own (a command to run among them), is never written.
static QString configLine(const QString& key, const QString& value) {
    if (!isLineSafe(value)) {
        throw unsafeValue();
    }
    return key + QStringLiteral(" = ") + value + QStringLiteral("\n");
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
    QDir().mkpath(dir);
    // It holds the drive tokens, if only in rclone's obscured form, and the cached files: the
    // user's alone, also when it was there before.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        text += configLine(QStringLiteral("type"), QStringLiteral("webdav"));
        text += configLine(QStringLiteral("url"), site.url);
        text += configLine(QStringLiteral("vendor"), QStringLiteral("other"));
        text += configLine(QStringLiteral("user"), site.username);
        text += configLine(QStringLiteral("pass"), pass);
        text += QStringLiteral("\n");
        upstreams.append(QStringLiteral("\"") + site.username + QStringLiteral("=") + remote +
                         QStringLiteral(":\""));
    }
    text += QStringLiteral("[quelta]\n");
    text += configLine(QStringLiteral("type"), QStringLiteral("combine"));
    text += configLine(QStringLiteral("upstreams"), upstreams.join(QLatin1Char(' ')));

    const QString path = configPathIn(_supportDir());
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

std::optional<QString> DesktopMountService::_prepareMountPoint() {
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

QCoro::Task<void> DesktopMountService::_askToQuit(RcloneControl control,
                                                  QPointer<QProcess> process) {
    // rclone ends as on SIGTERM, its mount lifted, a moment after it has answered.
    ++_quitting;
    const QString method = QStringLiteral("core/quit");
    const QJsonObject none;
    const bool answered =
        (co_await control.call(method, none, Registry::instance().scaled(5s))).has_value();
    --_quitting;
    if (!answered) {
        Console::line(QStringLiteral("rclone did not answer the request to end: ") +
                      control.target);
    }
    if (_quitting == 0 && std::exchange(_htpasswdDue, false) && _process == nullptr) {
        QFile::remove(htpasswdPathIn(tools().supportDir()));
    }
    // Ended outright only as the last resort.
    const QDeadlineTimer bound(Registry::instance().scaled(15s));
    while (process && process->state() != QProcess::NotRunning && !bound.hasExpired()) {
        co_await QCoro::sleepFor(100ms);
    }
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
    }
}

void DesktopMountService::_stop() {
    if (_process != nullptr) {
        if (!tools().stop(*_process) && _control) {
            _askToQuit(*_control, _process);
        }
        _stopping.append(_process);
    }
    _process = nullptr;
    _driveLetter.reset();
    _control.reset();
}

void DesktopMountService::_abandon() {
    if (_process != nullptr) {
        _abandoned.append(_process);
    }
    _process = nullptr;
    _driveLetter.reset();
    _control.reset();
    _mounted.clear();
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

QString DesktopMountService::_cacheDir() {
    return _supportDir() + QStringLiteral("/cache");
}

void DesktopMountService::_removeSecrets() {
    // The configuration's tokens are only obscured, which anyone can undo.
    const QString dir = tools().supportDir();
    QFile::remove(configPathIn(dir));
    QFile::remove(controlPathIn(dir));
    // rclone checks every call against it (and fails the call when it is gone): one asked to end
    // through its remote control may not have taken that call yet.
    if (_quitting > 0) {
        _htpasswdDue = true;
    } else {
        QFile::remove(htpasswdPathIn(dir));
    }
}

void DesktopMountService::_unmountAllNow() {
    _mounted.clear();
    _stop();
    _persistMounted();
    _removeSecrets();
}

static StateError stillLocal(const QStringList& sites) {
    return StateError(QStringLiteral("Le modifiche di %1 sono ancora solo su questo computer: "
                                     "il disco resta montato finche` non arrivano al server")
                          .arg(sites.join(QStringLiteral(", "))));
}

static qint64 pendingUploads(const QJsonObject& stats) {
    const QJsonObject cache = stats.value(QStringLiteral("diskCache")).toObject();
    return cache.value(QStringLiteral("uploadsInProgress")).toInteger() +
           cache.value(QStringLiteral("uploadsQueued")).toInteger();
}

QCoro::Task<std::optional<RcloneControl::LocalChanges>>
DesktopMountService::_localChanges(QStringList upstreams) {
    // One small file per cached file: read beside the event loop, which goes on drawing.
    const QString cache = _cacheDir();
    const std::function<RcloneControl::LocalChanges()> walk = [cache, upstreams] {
        return RcloneControl::localChanges(cache, upstreams);
    };
    co_return co_await offLoop(walk, 60s);
}

void DesktopMountService::_tellStranded(const QStringList& stranded) {
    if (stranded.isEmpty() || stranded == _strandedTold) {
        return;
    }
    _strandedTold = stranded;
    constexpr qsizetype named = 10;
    QString files = QStringList(stranded.mid(0, named)).join(QStringLiteral(", "));
    if (stranded.size() > named) {
        files += QStringLiteral(" e altri %1").arg(stranded.size() - named);
    }
    const QString text = QStringLiteral("Queste modifiche non sono arrivate al server e nessun "
                                        "sito montato puo` inviarle: %1. Restano in %2")
                             .arg(files, RcloneControl::dataDirIn(_cacheDir()));
    Console::line(text);
    _notice = text;
}

QCoro::Task<void> DesktopMountService::_keepDamagedAside() {
    const QString cache = _cacheDir();
    const QString kept = _supportDir() + QStringLiteral("/kept-aside");
    const std::function<QStringList()> walk = [cache, kept] {
        return DamagedCacheFiles::keepAside(cache, kept);
    };
    const std::optional<QStringList> moved = co_await offLoop(walk, 60s);
    if (!moved) {
        // Still moving files: rclone must not start on that cache meanwhile.
        throw AppError(QStringLiteral("Non si puo` controllare la cache del disco in ") + cache);
    }
    if (moved->isEmpty()) {
        co_return;
    }
    const QString text = QStringLiteral("Questi file della cache non dicevano piu` se erano "
                                        "arrivati al server e sono stati messi da parte: %1. "
                                        "Sono in %2")
                             .arg(moved->join(QStringLiteral(", ")), kept);
    Console::line(text);
    _notice = _notice ? *_notice + QLatin1Char('\n') + text : text;
}

std::optional<QString> DesktopMountService::takeNotice() {
    return std::exchange(_notice, std::nullopt);
}

static QStringList usernamesOf(const QList<DriveCredentials>& sites) {
    QStringList names;
    for (const DriveCredentials& site : sites) {
        names.append(site.username);
    }
    return names;
}

QCoro::Task<void> DesktopMountService::_finishUploads(RcloneControl control, bool ours,
                                                      QStringList sites, QString carried) {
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
            const bool ended =
                ours ? _process == nullptr || _process->state() == QProcess::NotRunning
                     : reply.settled;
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
            const qint64 pending =
                std::max<qint64>(0, pendingUploads(*stats) - changes->stranded.size());
            // A file closed a moment ago reaches rclone's queue a little later: done only once
            // nothing has been pending for a while.
            if (pending == 0 && local.isEmpty()) {
                if (!clean) {
                    clean.emplace(quietBound);
                } else if (clean->hasExpired()) {
                    _tellStranded(changes->stranded);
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

QCoro::Task<void> DesktopMountService::_finishOwnUploads(QString carried) {
    if (_process != nullptr && _control) {
        co_await _finishUploads(*_control, true, usernamesOf(_mounted), carried);
    }
}

static StateError inUse(const QStringList& sites) {
    return StateError(QStringLiteral("Un programma usa ancora file di %1: il disco resta montato "
                                     "finche` non li chiude")
                          .arg(sites.join(QStringLiteral(", "))));
}

QCoro::Task<void> DesktopMountService::_release(QString target, QStringList sites) {
    // rclone, stopped while a program holds something open in its folder, leaves the folder
    // dead; so the folder is let go first, which fails, changing nothing, while it is in use.
    if (co_await tools().release(target)) {
        co_return;
    }
    const QStringList open = co_await tools().openPaths(target);
    QStringList busy;
    for (const QString& path : open) {
        const QString site = path.mid(target.size() + 1).section(QLatin1Char('/'), 0, 0);
        if (sites.contains(site) && !busy.contains(site)) {
            busy.append(site);
        }
    }
    throw inUse(busy.isEmpty() ? QStringList{target} : busy);
}

QCoro::Task<void> DesktopMountService::_finishAndRelease(QString carried) {
    co_await _finishOwnUploads(carried);
    if (_process != nullptr && _driveLetter) {
        co_await _release(*_driveLetter, usernamesOf(_mounted));
    }
}

// The user names of the sites in a configuration file that an earlier run wrote.
static QStringList usernamesInConfig(const QString& path) {
    QFile file(path);
    QStringList names;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("user = "))) {
                names.append(line.mid(7));
            }
        }
    }
    return names;
}

static QString cleanPath(const QString& path) {
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QCoro::Task<void> DesktopMountService::_stopLeftover() {
    // While a mount of ours runs, the saved remote control is its own.
    if (_process != nullptr) {
        co_return;
    }
    // The saved record names the rclone that last ran on our cache.
    if (std::optional<RcloneControl> saved =
            RcloneControl::load(controlPathIn(tools().supportDir()))) {
        _leftover = saved;
    }
    if (!_leftover) {
        co_return;
    }
    const RcloneControl control = *_leftover;
    const Registry& registry = Registry::instance();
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
    if (!stats || cleanPath(cache) != cleanPath(_cacheDir() + QStringLiteral("/vfs/quelta"))) {
        _leftover.reset();
        co_return;
    }
    Console::line(QStringLiteral("An earlier rclone still serves ") + control.target +
                  QStringLiteral(": stopping it once its uploads are done"));
    const QStringList earlierSites = usernamesInConfig(configPathIn(tools().supportDir()));
    co_await _finishUploads(control, false, earlierSites, {});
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
    co_await _release(control.target, earlierSites);
    co_await control.call(QStringLiteral("core/quit"), {}, registry.scaled(5s));
    const QDeadlineTimer gone(registry.scaled(30s));
    while (!gone.hasExpired()) {
        // Gone once nothing listens on its port any more, its folder is free and it has ended:
        // until then it may still write to the cache.
        const RcloneControl::Reply reply =
            co_await control.exchange(QStringLiteral("core/pid"), {}, registry.scaled(2s));
        if (reply.refused && !_isMounted(control.target) && !tools().processRunning(earlier)) {
            _leftover.reset();
            co_return;
        }
        co_await QCoro::sleepFor(registry.scaled(200ms));
    }
    throw StateError(QStringLiteral("L'rclone di un avvio precedente non si e` fermato: ") +
                     control.target);
}

QCoro::Task<void> DesktopMountService::_remount(QList<DriveCredentials> next, QString carried) {
    // Nothing changes until the running mount's uploads are done, so a failure leaves it as is.
    co_await _stopLeftover();
    co_await _finishAndRelease(carried);
    _mounted = std::move(next);
    _stop();
    // One rclone at a time: the one that serves the old set must be gone before the next.
    co_await _awaitStopped();
    try {
        co_await _start();
    } catch (...) {
        // Nothing is mounted now, so no token stays on disk.
        _stop();
        _removeSecrets();
        throw;
    }
}

QStringList DesktopMountService::_mountArguments(const QString& config, const QString& target,
                                                 const QString& logPath) {
    return {_mountVerb(), QStringLiteral("quelta:"), target, QStringLiteral("--config"), config,
            QStringLiteral("--vfs-cache-mode"), QStringLiteral("full"),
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

QCoro::Task<void> DesktopMountService::_start() {
    const std::optional<QString> rclone = co_await _rclonePath();
    if (!rclone) {
        throw blockerError({MountBlocker::rcloneMissing});
    }
    const QString config = co_await _writeConfig(*rclone);
    // A folder of ours that an rclone ended by force left dead is taken again, not passed over.
    co_await tools().liftDeadMounts();
    const std::optional<QString> letter = _prepareMountPoint();
    if (!letter) {
        throw StateError(QStringLiteral("Non si puo` montare: ogni posto per il disco e` gia` "
                                        "occupato da un altro disco"));
    }
    const QString dir = _supportDir();
    const QString logPath = dir + QStringLiteral("/drive.log");
    if (QFile::exists(logPath) && !QFile::remove(logPath)) {
        throw AppError(QStringLiteral("Non si puo` cancellare ") + logPath);
    }
    const RcloneControl control = RcloneControl::create(*letter);
    if (!control.saveHtpasswd(htpasswdPathIn(dir)) || !control.save(controlPathIn(dir))) {
        throw AppError(QStringLiteral("Non si puo` scrivere in ") + dir);
    }

    co_await _keepDamagedAside();
    QStringList arguments = _mountArguments(config, *letter, logPath);
    // Our own cache, which only this rclone uses, and a remote control only we can reach.
    arguments += {QStringLiteral("--cache-dir"), _cacheDir()};
    arguments += control.arguments(htpasswdPathIn(dir));
    auto* process = new QProcess();
    // rclone's output is not read; with no pipes to us it keeps running after we exit.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    tools().prepareMountProcess(*process);
    process->start(*rclone, arguments);
    if (!co_await waitForProcessStart(*process, Registry::instance().scaled(10s))) {
        const QString reason = process->errorString();
        process->deleteLater();
        throw AppError(QStringLiteral("Non si puo` avviare rclone: ") + reason);
    }
    _process = process;
    _driveLetter = *letter;
    _control = control;

    if (co_await _waitUntilMounted(*letter)) {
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

QList<DriveCredentials>
DesktopMountService::_with(const QList<DriveCredentials>& credentials) const {
    QList<DriveCredentials> next = _mounted;
    for (const DriveCredentials& added : credentials) {
        // Refused before anything changes: these values go into the configuration.
        if (!isLineSafe(added.url) || !isLineSafe(added.username) || !isLineSafe(added.token)) {
            throw unsafeValue();
        }
        auto same = std::find_if(next.begin(), next.end(), [&added](const DriveCredentials& s) {
            return s.pageId == added.pageId;
        });
        if (same != next.end()) {
            *same = added;
        } else {
            next.append(added);
        }
    }
    return next;
}

QCoro::Task<MountedDrive> DesktopMountService::mountSite(DriveCredentials credentials) {
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _guardBlockers();
    QList<DriveCredentials> next = _with(QList<DriveCredentials>{credentials});
    co_await _remount(std::move(next));
    _persistMounted();
    co_return MountedDrive{};
}

QCoro::Task<void> DesktopMountService::mountSites(QList<DriveCredentials> list) {
    if (list.isEmpty()) {
        co_return;
    }
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _guardBlockers();
    QList<DriveCredentials> next = _with(list);
    co_await _remount(std::move(next));
    _persistMounted();
}

QCoro::Task<void> DesktopMountService::unmountSite(QString pageId) {
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _remove(pageId);
}

QCoro::Task<std::optional<DesktopMountService::HeldSite>>
DesktopMountService::_remove(QString pageId) {
    const auto at =
        std::find_if(_mounted.cbegin(), _mounted.cend(),
                     [&pageId](const DriveCredentials& site) { return site.pageId == pageId; });
    if (at == _mounted.cend()) {
        co_return std::nullopt;
    }
    const HeldSite held{*at, at - _mounted.cbegin()};
    QList<DriveCredentials> next = _mounted;
    next.removeAt(held.place);
    if (next.isEmpty()) {
        co_await _stopLeftover();
        co_await _finishAndRelease();
        _unmountAllNow();
        co_return held;
    }
    co_await _remount(next);
    _persistMounted();
    co_return held;
}

QCoro::Task<std::optional<DesktopMountService::HeldSite>>
DesktopMountService::takeOut(QString pageId) {
    const MountTurns::Turn turn = co_await _turns.take();
    if (!isMountedPage(pageId)) {
        co_return std::nullopt;
    }
    co_return co_await _remove(pageId);
}

QCoro::Task<void> DesktopMountService::putBack(HeldSite held) {
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _guardBlockers();
    QList<DriveCredentials> next = _mounted;
    next.removeIf(
        [&held](const DriveCredentials& site) { return site.pageId == held.credentials.pageId; });
    next.insert(std::clamp<qsizetype>(held.place, 0, next.size()), held.credentials);
    co_await _remount(std::move(next));
    _persistMounted();
}

QCoro::Task<void> DesktopMountService::unmountAll() {
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _stopLeftover();
    co_await _finishAndRelease();
    _unmountAllNow();
}

QCoro::Task<void> DesktopMountService::stopEarlierMount() {
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _stopLeftover();
    if (_process == nullptr) {
        _removeSecrets();
    }
}

QCoro::Task<void> DesktopMountService::remountWith(DriveCredentials updated) {
    const MountTurns::Turn turn = co_await _turns.take();
    if (!isMountedPage(updated.pageId)) {
        co_return;
    }
    const QString carried =
        std::find_if(_mounted.begin(), _mounted.end(), [&updated](const DriveCredentials& s) {
            return s.pageId == updated.pageId;
        })->username;
    QList<DriveCredentials> next = _with(QList<DriveCredentials>{updated});
    co_await _remount(std::move(next), carried);
    _persistMounted();
    // What the old credentials could not upload goes now, from the same cache.
    co_await _finishOwnUploads();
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

QCoro::Task<void> DesktopMountService::forgetPath(QString pageId, QString drivePath,
                                                  std::optional<QByteArray> written) {
    try {
        if (!isMountedPage(pageId)) {
            co_return;
        }
        // The mount stays as it is meanwhile.
        const MountTurns::Turn turn = co_await _turns.take();
        if (!isMountedPage(pageId) || !_control || !_driveLetter) {
            co_return;
        }
        const DriveCredentials site =
            *std::find_if(_mounted.begin(), _mounted.end(),
                          [&pageId](const DriveCredentials& s) { return s.pageId == pageId; });
        // The drive client's paths may carry the address's own path in front.
        QString path = QDir::cleanPath(QStringLiteral("/") + drivePath);
        const QString base = QDir::cleanPath(QStringLiteral("/") + QUrl(site.url).path());
        if (base != QStringLiteral("/") && (path == base || path.startsWith(base + '/'))) {
            path = path.mid(base.size());
        }
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString folder = QStringList(parts.mid(0, parts.size() - 1)).join('/');
        const QString inMount = site.username + (folder.isEmpty() ? QString() : '/' + folder);
        const RcloneControl control = *_control;
        const QString mountedSite = tools().localPath(*_driveLetter, site.username);
        if (!co_await refreshNearest(control, inMount)) {
            Console::line(QStringLiteral("The mount did not read ") + inMount +
                          QStringLiteral(" again"));
            co_return;
        }
        QStringList local{folder.isEmpty() ? mountedSite : mountedSite + '/' + folder};
        if (!parts.isEmpty()) {
            local.append(mountedSite + '/' + parts.join('/'));
        }
        co_await tools().refreshAttributes(local);
        if (written && !parts.isEmpty() && written->size() <= catchUpLimit) {
            const QString remote = site.username + '/' + parts.join('/');
            const QString mountedFile = local.last();
            co_await _catchUp(control, pageId, site.username, remote, mountedFile, *written);
        }
    } catch (const std::exception& e) {
        Console::line(QStringLiteral("The mount did not forget a changed path: ") +
                      QString::fromUtf8(e.what()));
    }
}

QCoro::Task<MountTurns::Turn> DesktopMountService::inAppWrite(QString pageId) {
    if (!isMountedPage(pageId)) {
        co_return MountTurns::Turn(nullptr);
    }
    co_return co_await _writeTurns[pageId].take();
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

QCoro::Task<void> DesktopMountService::_catchUp(RcloneControl control, QString pageId,
                                                QString username, QString remote,
                                                QString mountedFile, QByteArray written) {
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
    if (shown->size() != written.size() || !stats || pendingUploads(*stats) > 0 ||
        RcloneControl::fileHasLocalChange(_cacheDir(), remote)) {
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
    co_await _finishUploads(control, true, site, carried);
}

QCoro::Task<std::optional<QByteArray>> DesktopMountService::_serverCopy(RcloneControl control,
                                                                        QString remote) {
    // rclone fetches it past the mount and its cache, with the site's own credentials.
    const QString dir = _supportDir() + QStringLiteral("/check");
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

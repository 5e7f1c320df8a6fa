/*
 * Carries out the mount operations declared in the header. Each public operation that changes the
 * set of sites takes a turn from _turns, builds the next list of credentials (with _with, or by
 * dropping or inserting one site), and hands it to _remount. _remount waits for any earlier mount
 * and for the drain, stops the running rclone, waits for it to end, and starts a new one through
 * _start. _mounted is the shared state: it is given to the drain and read by isMountedPage and the
 * path helpers, and _persistMounted stores its page ids after each successful change. Emptying the
 * set goes through _unmountAllNow, which also removes the secrets.
 */
#include "drive/desktop_mount_service.h"

#include "core/app_error.h"
#include "core/console.h"
#include "core/localization/s.h"
#include "core/off_loop.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "drive/mount/damaged_cache_files.h"
#include "platform/mount_tools.h"

#include <QDir>
#include <QFile>

using namespace std::chrono_literals;

// Settings key holding the page ids of the mounted sites, in mount order; rememberedPageIds reads
// it back.
static const QString mountedPagesKey = QStringLiteral("drovi_desktop_mounted_pages");

QString mountBlockerText(MountBlocker blocker) {
    switch (blocker) {
    case MountBlocker::rcloneMissing:
        return QStringLiteral("MountBlocker.rcloneMissing");
    case MountBlocker::fuseMissing:
        return QStringLiteral("MountBlocker.fuseMissing");
    }
    // Reached only for a value outside the two enumerators, such as one made by a cast; the text
    // is then empty.
    return {};
}

// Joins the blocker texts with ", ". With both blockers the message ends in
// "MountBlocker.rcloneMissing, MountBlocker.fuseMissing".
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

// Looked up in the Registry on every call rather than kept in a member.
MountTools& DesktopMountService::tools() {
    return Registry::instance().mountTools();
}

// Checks both conditions, so the list names every blocker at once, rcloneMissing first. An empty
// list means mounting may proceed.
QCoro::Task<QList<MountBlocker>> DesktopMountService::blockers() {
    QList<MountBlocker> found;
    if (!(co_await tools().rclonePath())) {
        found.append(MountBlocker::rcloneMissing);
    }
    if (!tools().hasUserFilesystemDriver()) {
        found.append(MountBlocker::fuseMissing);
    }
    co_return found;
}

// _persistMounted is not called here, so the settings still hold the last set for the next start.
void DesktopMountService::abandon() {
    _rclone.abandon();
    _mounted.clear();
}

QCoro::Task<void> DesktopMountService::awaitStopped() {
    co_await _rclone.awaitStopped();
}

// Only the page ids are stored, never the tokens; their order follows _mounted.
void DesktopMountService::_persistMounted() {
    QStringList ids;
    for (const DriveCredentials& site : _mounted) {
        ids.append(site.pageId);
    }
    Registry::instance().settings().setStringList(mountedPagesKey, ids);
}

// _mounted is cleared first so that _persistMounted stores an empty list. The secrets go because
// nothing is mounted any more. The stop is not awaited here.
void DesktopMountService::_unmountAllNow() {
    _mounted.clear();
    _rclone.stop();
    _persistMounted();
    _configuration.removeSecrets();
}

QCoro::Task<void> DesktopMountService::_keepDamagedAside() {
    const QString cache = _configuration.cacheDir();
    const QString kept = _configuration.supportDir() + QStringLiteral("/kept-aside");
    const std::function<QStringList()> walk = [cache, kept] {
        return DamagedCacheFiles::keepAside(cache, kept);
    };
    // The walk over the cache runs off the event loop, bounded to 60 seconds; an empty result
    // means it gave no answer in that time.
    const std::optional<QStringList> moved = co_await offLoop(walk, 60s);
    if (!moved) {
        // Still moving files: rclone must not start on that cache meanwhile.
        throw AppError(QStringLiteral("Non si puo` controllare la cache del disco in ") + cache);
    }
    // Nothing moved: no notice is queued.
    if (moved->isEmpty()) {
        co_return;
    }
    _notices.tellKeptAside(*moved, kept);
}

std::optional<QString> DesktopMountService::takeNotice() {
    return _notices.take();
}

QCoro::Task<void> DesktopMountService::_remount(QList<DriveCredentials> next, QString carried) {
    // Nothing changes until the running mount's uploads are done, so a failure leaves it as is.
    co_await _earlier.stop();
    // `carried` is the old user name when remountWith replaces one site's token, and empty for the
    // other callers.
    co_await _drain.finishAndRelease(carried);
    // _start reads the set from _mounted, so it must be assigned before the new rclone starts.
    _mounted = std::move(next);
    _rclone.stop();
    // One rclone at a time: the one that serves the old set must be gone before the next.
    co_await _rclone.awaitStopped();
    try {
        co_await _start();
    } catch (...) {
        // Nothing is mounted now, so no key stays on disk.
        _rclone.stop();
        _configuration.removeSecrets();
        throw;
    }
}

QCoro::Task<void> DesktopMountService::_start() {
    const std::optional<QString> rclone = co_await tools().rclonePath();
    if (!rclone) {
        throw blockerError({MountBlocker::rcloneMissing});
    }
    // rclone reaches the drives through a relay of ours, which alone holds their tokens.
    const QList<DriveCredentials> sites = _mounted;
    // The relay is given the same copied list that the configuration is written from.
    DriveRelay relay = co_await DriveRelay::start(tools().relayProgram(), sites);
    // Declared outside the try block because they are used after it, when rclone is started.
    std::optional<RcloneControl> control;
    std::optional<QString> letter;
    QString config;
    const QString logPath = _configuration.logPath();
    try {
        // Copied, so that a change of the set cannot shift the numbering while keys are obscured.
        config = co_await _configuration.write(*rclone, sites, relay);
        if (!relay.record().save(_configuration.relayRecordPath())) {
            throw AppError(QStringLiteral("Non si puo` scrivere ") +
                           _configuration.relayRecordPath());
        }
        // A folder of ours that an rclone ended by force left dead is taken again, not passed over.
        co_await tools().liftDeadMounts();
        letter = tools().prepareMountPoint();
        if (!letter) {
            throw StateError(QStringLiteral("Non si puo` montare: ogni posto per il disco e` gia` "
                                            "occupato da un altro disco"));
        }
        // The old log is removed so that logTail after a failed start shows only this run's
        // output.
        if (QFile::exists(logPath) && !QFile::remove(logPath)) {
            throw AppError(QStringLiteral("Non si puo` cancellare ") + logPath);
        }
        control = _configuration.writeControl(*letter);
        // Done last before the start, so that rclone opens a cache whose unreadable files are
        // already out of its way.
        co_await _keepDamagedAside();
    } catch (...) {
        // No rclone comes for it: the relay ends.
        _rclone.drop(relay);
        throw;
    }
    // True means the mount came up; from here on the relay belongs to _rclone.
    if (co_await _rclone.start(*rclone, config, *letter, *control, relay)) {
        co_return;
    }
    // The log tail is read before _unmountAllNow, which empties the set and removes the secrets.
    const QString tail = RcloneMount::logTail(logPath);
    _unmountAllNow();
    if (!tail.isEmpty()) {
        throw StateError(QStringLiteral("Il disco non si e` montato:\n\n") + tail +
                         QStringLiteral("\n\n(log: ") + logPath + QStringLiteral(")"));
    }
    throw StateError(QStringLiteral("Il disco non si e` montato. Dettagli in ") + logPath);
}

// Throws a single error that names every blocker found.
QCoro::Task<void> DesktopMountService::_guardBlockers() {
    const QList<MountBlocker> found = co_await blockers();
    if (!found.isEmpty()) {
        throw blockerError(found);
    }
}

// Starts from the current set. A site whose pageId is already there is replaced in place, keeping
// its position; new sites are appended. Example: mounted [A, B] with credentials [B', C] gives [A,
// B', C]. When the argument repeats a pageId, the later entry wins. _mounted itself is untouched,
// so a refusal changes nothing.
QList<DriveCredentials>
DesktopMountService::_with(const QList<DriveCredentials>& credentials) const {
    QList<DriveCredentials> next = _mounted;
    for (const DriveCredentials& added : credentials) {
        // Refused before anything changes: these values go into the configuration.
        MountConfiguration::refuseUnsafe(added);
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

// The turn is held until the coroutine ends. The set is persisted only after _remount succeeds.
QCoro::Task<MountedDrive> DesktopMountService::mountSite(DriveCredentials credentials) {
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _guardBlockers();
    QList<DriveCredentials> next = _with(QList<DriveCredentials>{credentials});
    co_await _remount(std::move(next));
    _persistMounted();
    co_return MountedDrive{};
}

// An empty list returns at once, taking no turn and checking no blockers.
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

// Searches _mounted whether or not rclone runs. The site's index is kept so that putBack can
// restore its place. Returns none when the page is not in the set.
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
    // Removing the last site starts no new rclone: the earlier mount and the drain are finished,
    // and then everything is unmounted.
    if (next.isEmpty()) {
        co_await _earlier.stop();
        co_await _drain.finishAndRelease();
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
    // Any entry with the same pageId is dropped first, so the site is never listed twice.
    next.removeIf(
        [&held](const DriveCredentials& site) { return site.pageId == held.credentials.pageId; });
    // The place is clamped to the current size. Example: place 3 with two sites left inserts at
    // index 2, the end.
    next.insert(std::clamp<qsizetype>(held.place, 0, next.size()), held.credentials);
    co_await _remount(std::move(next));
    _persistMounted();
}

QCoro::Task<void> DesktopMountService::unmountAll() {
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _earlier.stop();
    co_await _drain.finishAndRelease();
    _unmountAllNow();
}

// Secrets are removed only when no rclone of this run is running, since a running mount still
// needs its configuration.
QCoro::Task<void> DesktopMountService::stopEarlierMount() {
    const MountTurns::Turn turn = co_await _turns.take();
    co_await _earlier.stop();
    if (_rclone.process() == nullptr) {
        _configuration.removeSecrets();
    }
}

QCoro::Task<void> DesktopMountService::remountWith(DriveCredentials updated) {
    const MountTurns::Turn turn = co_await _turns.take();
    if (!isMountedPage(updated.pageId)) {
        co_return;
    }
    // The find_if cannot hit end(): isMountedPage has just confirmed that the page is in _mounted.
    const QString carried =
        std::find_if(_mounted.begin(), _mounted.end(), [&updated](const DriveCredentials& s) {
            return s.pageId == updated.pageId;
        })->username;
    QList<DriveCredentials> next = _with(QList<DriveCredentials>{updated});
    co_await _remount(std::move(next), carried);
    _persistMounted();
    // What the old credentials could not upload goes now, from the same cache.
    co_await _drain.finishOwnUploads();
}

std::optional<DriveCredentials> DesktopMountService::_mountedSite(const QString& pageId) const {
    if (!isMountedPage(pageId)) {
        return std::nullopt;
    }
    // Dereferencing is sound for the same reason: isMountedPage confirmed that the page is
    // present.
    return *std::find_if(_mounted.begin(), _mounted.end(),
                         [&pageId](const DriveCredentials& s) { return s.pageId == pageId; });
}

// The mount check runs once before waiting for the turn, and again through _mountedSite after it,
// because the set may change while waiting. Only std::exception is caught and logged.
QCoro::Task<void> DesktopMountService::forgetPath(QString pageId, QString drivePath) {
    try {
        if (!isMountedPage(pageId)) {
            co_return;
        }
        // The mount stays as it is meanwhile.
        const MountTurns::Turn turn = co_await _turns.take();
        const std::optional<DriveCredentials> site = _mountedSite(pageId);
        if (!site || !_rclone.control() || !_rclone.target()) {
            co_return;
        }
        const QString target = *_rclone.target();
        const QString mountedSite = tools().localPath(target, site->username);
        co_await _catchUp.afterChange(*_rclone.control(), target, *site, mountedSite, drivePath);
    } catch (const std::exception& e) {
        Console::line(QStringLiteral("The mount did not forget a changed path: ") +
                      QString::fromUtf8(e.what()));
    }
}

// A Turn built from nullptr holds nothing. When the site is mounted, the per-site write turn is
// taken first, and beforeWrite runs only if the site is still mounted once the turn is held.
QCoro::Task<MountTurns::Turn> DesktopMountService::inAppWrite(QString pageId, QString drivePath) {
    if (!isMountedPage(pageId)) {
        co_return MountTurns::Turn(nullptr);
    }
    MountTurns::Turn turn = co_await _catchUp.writeTurns(pageId).take();
    if (const std::optional<DriveCredentials> site = _mountedSite(pageId)) {
        co_await _catchUp.beforeWrite(_rclone.control(), *site, drivePath);
    }
    co_return std::move(turn);
}

// Takes no turn of its own; it relies on being called inside the turn from inAppWrite.
QCoro::Task<void> DesktopMountService::removeFromMount(QString pageId, QString drivePath) {
    const std::optional<DriveCredentials> site = _mountedSite(pageId);
    if (!site || !_rclone.target()) {
        co_return;
    }
    co_await _catchUp.removeFile(*site, tools().localPath(*_rclone.target(), site->username),
                                 drivePath);
}

// Gives an empty list when nothing was ever stored under the key.
QCoro::Task<QStringList> DesktopMountService::rememberedPageIds() {
    co_return Registry::instance()
        .settings()
        .getStringList(mountedPagesKey)
        .value_or(QStringList{});
}

bool DesktopMountService::isMountedPage(const QString& pageId) const {
    // Without a running rclone no page counts as mounted, even if _mounted lists it.
    if (_rclone.process() == nullptr) {
        return false;
    }
    return std::any_of(_mounted.begin(), _mounted.end(),
                       [&pageId](const DriveCredentials& site) { return site.pageId == pageId; });
}

std::optional<QString> DesktopMountService::localPathFor(const QString& pageId) const {
    // Uses the mount target rather than the process; the folder is built from the target and the
    // site's user name.
    if (!_rclone.target()) {
        return std::nullopt;
    }
    for (const DriveCredentials& site : _mounted) {
        if (site.pageId == pageId) {
            return tools().localPath(*_rclone.target(), site.username);
        }
    }
    return std::nullopt;
}

QCoro::Task<void> DesktopMountService::revealInFileManager(QString pageId) {
    const std::optional<QString> path = localPathFor(pageId);
    if (!path) {
        co_return;
    }
    // The "{url}" placeholder in the localized text is replaced with the folder's path.
    if (!co_await tools().reveal(*path)) {
        throw AppError(S::current()
                           .get(QStringLiteral("droviCouldNotOpen"))
                           .replace(QStringLiteral("{url}"), *path));
    }
}

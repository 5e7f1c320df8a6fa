#pragma once

#include "drive/drive_credentials.h"
#include "drive/mount/earlier_mount.h"
#include "drive/mount/mount_catch_up.h"
#include "drive/mount/mount_configuration.h"
#include "drive/mount/mount_drain.h"
#include "drive/mount/mount_notices.h"
#include "drive/mount/mount_turns.h"
#include "drive/mount/rclone_mount.h"

#include <QCoroTask>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

class MountTools;

// What prevents mounting.
enum class MountBlocker { rcloneMissing, fuseMissing };

// "MountBlocker." followed by the value's name.
QString mountBlockerText(MountBlocker blocker);

// The result of a successful mountSite.
struct MountedDrive {};

// Mounts the drives of the chosen sites as one drive (a drive letter on Windows, a mount
// folder on Linux) through one rclone process whose combine remote joins one WebDAV remote
// per site. Every change of the set stops that process and starts a new one with the whole
// set; the set is remembered for the next start. Mount work takes turns: an operation asked
// for while another runs waits until it is done, so two rclone mounts never run at once.
// rclone is stopped only once its pending uploads have reached the server and its folder has
// been let go; when the uploads cannot finish within a bound, or a program still uses files in
// the folder, the operation fails, names the sites concerned, and the mount keeps running.
// Changes in the cache that no mounted site can upload (a site no longer mounted) are kept
// there and block nothing: the notice names them. rclone's cache, configuration and remote control
// live in the support folder; the configuration (obscured tokens) and the remote control's key are
// removed as soon as nothing is mounted.
class DesktopMountService {
public:
    static DesktopMountService& instance();

    QCoro::Task<QList<MountBlocker>> blockers();
    QCoro::Task<MountedDrive> mountSite(DriveCredentials credentials);
    QCoro::Task<void> mountSites(QList<DriveCredentials> list);
    QCoro::Task<void> unmountSite(QString pageId);
    QCoro::Task<void> unmountAll();
    static QCoro::Task<QStringList> rememberedPageIds();

    // Called before the remembered sites are mounted again (a no-op once nothing is left): an
    // rclone that an earlier run of the program left serving our mount (it answers to our
    // remote-control key and uses our cache) is stopped once its uploads are done; leftover support
    // files that hold secrets are removed. Fails with a state error, leaving that rclone running,
    // when its uploads cannot finish; until it is stopped no mount of ours starts.
    QCoro::Task<void> stopEarlierMount();
    // Held for the length of each in-app write of `drivePath` (a path relative to the site's drive
    // address, as the drive client uses it) to the site `pageId`, one at a time per site. While
    // that site is mounted, the mount's changes of that path (the file, or anything below the
    // folder) reach the server before the turn is given, so that the write's own check sees
    // them and no older change lands after it; fails with PendingMountChange when they make no
    // headway for a while. Writes to a site that is not mounted take no turn and wait for nothing.
    QCoro::Task<MountTurns::Turn> inAppWrite(QString pageId, QString drivePath);
    // In the turn of an in-app delete of the file `drivePath`, before the drive client deletes it:
    // the mount removes the file itself, so that it keeps neither the file nor its bytes. No-op
    // when the site is not mounted or the mount does not show the file; never fails (the drive
    // client's delete tells what went wrong).
    QCoro::Task<void> removeFromMount(QString pageId, QString drivePath);
    // After the program itself changed `drivePath` on a mounted site: the mount reads that path
    // and its folder again and gives up its cached copy of the file, so the mounted folder shows
    // the change, unless that copy holds a change of its own or a program has it open. No-op when
    // the site is not mounted; never fails (at most one console line).
    QCoro::Task<void> forgetPath(QString pageId, QString drivePath);
    // Before a mounted site's drive moves to another name: takes the site out of the mount once
    // its uploads are done (or fails, changing nothing), so that no write lands under the old
    // name meanwhile; its folder is gone until `putBack`. None when the site is not mounted.
    struct HeldSite {
        DriveCredentials credentials;
        qsizetype place = 0;
    };
    QCoro::Task<std::optional<HeldSite>> takeOut(QString pageId);
    // Mounts a site taken out by `takeOut` again at its place, with `held.credentials`.
    QCoro::Task<void> putBack(HeldSite held);
    // What the user should know after an operation that succeeded: changes kept in the cache
    // that no mounted site can upload, with where they are. Each is given once.
    std::optional<QString> takeNotice();
    // When the site `updated.pageId` is mounted, runs the mount again with its new token (same
    // address and user) in its place. Its changes that could not reach the server under the old
    // credentials are uploaded by the new mount from the same cache before this returns; fails
    // with a state error when they cannot (the mount then keeps running). No-op otherwise.
    QCoro::Task<void> remountWith(DriveCredentials updated);

    bool isMountedPage(const QString& pageId) const;
    std::optional<QString> localPathFor(const QString& pageId) const;
    // Fails with the "could not open" text when no file manager opened the site's folder.
    QCoro::Task<void> revealInFileManager(QString pageId);

    // The mounted sites in order, the running rclone and the current mount target.
    const QList<DriveCredentials>& mounted() const { return _mounted; }
    QProcess* process() const { return _rclone.process(); }
    std::optional<QString> driveLetter() const { return _rclone.target(); }

    // Waits until every rclone that was asked to end has ended (killed after a bound).
    QCoro::Task<void> awaitStopped();
    // Forgets the running mount without stopping it, as the end of the program does.
    void abandon();

private:
    DesktopMountService() = default;

    static MountTools& tools();
    QCoro::Task<void> _remount(QList<DriveCredentials> next, QString carried = {});
    QCoro::Task<std::optional<HeldSite>> _remove(QString pageId);
    QCoro::Task<void> _start();
    QCoro::Task<void> _guardBlockers();
    // Moves cached files whose record rclone could not read out of its way, and tells where.
    QCoro::Task<void> _keepDamagedAside();
    void _unmountAllNow();
    void _persistMounted();
    QList<DriveCredentials> _with(const QList<DriveCredentials>& credentials) const;
    // The credentials of `pageId` while it is mounted.
    std::optional<DriveCredentials> _mountedSite(const QString& pageId) const;

    QList<DriveCredentials> _mounted;
    MountConfiguration _configuration;
    RcloneMount _rclone{_configuration};
    MountNotices _notices;
    MountDrain _drain{_mounted, _configuration, _rclone, _notices};
    EarlierMount _earlier{_configuration, _rclone, _drain};
    MountCatchUp _catchUp{_configuration};
    MountTurns _turns;
};

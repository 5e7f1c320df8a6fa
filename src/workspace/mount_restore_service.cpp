#include "workspace/mount_restore_service.h"

#include "core/app_error.h"
#include "core/console.h"
#include "drive/cloud_drive_service.h"
#include "drive/desktop_mount_service.h"

QCoro::Task<MountRestoreService::Outcome> MountRestoreService::restore(QSet<QString> listed) {
    Outcome outcome;
    DesktopMountService& mounts = DesktopMountService::instance();
    // Before anything of ours is mounted: an rclone left by an earlier run is stopped when its
    // uploads are done (a no-op once it is gone). Its changes still local are worth a message.
    try {
        co_await mounts.stopEarlierMount();
    } catch (const std::exception& failure) {
        outcome.stopFailure = errorText(failure);
        co_return outcome;
    }
    const QStringList remembered = co_await DesktopMountService::rememberedPageIds();
    QList<DriveCredentials> kept;
    for (const QString& id : remembered) {
        if (!listed.contains(id) || mounts.isMountedPage(id)) {
            continue;
        }
        try {
            kept.append(co_await CloudDriveService::resolve(id));
        } catch (const std::exception&) {
            // A site that cannot be resolved stays unmounted, without a message.
        }
    }
    if (kept.isEmpty()) {
        co_return outcome;
    }
    outcome.mountsAsked = true;
    try {
        co_await mounts.mountSites(kept);
    } catch (const std::exception& failure) {
        Console::line(QStringLiteral("Remembered drives not mounted: ") + errorText(failure));
    }
    co_return outcome;
}

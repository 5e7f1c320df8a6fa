#pragma once

#include "drive/drive_credentials.h"
#include "drive/mount/rclone_control.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class MountConfiguration;
class MountNotices;
class RcloneMount;

// What comes before an rclone is stopped: its pending uploads reach the server, then its folder
// is let go. Either fails, naming the sites concerned, when it cannot be done (uploads that
// cannot finish within a bound, a program that still uses files in the folder); the rclone is
// then left running.
class MountDrain {
public:
    // `mounted`: the sites that our running rclone serves.
    MountDrain(const QList<DriveCredentials>& mounted, const MountConfiguration& configuration,
               const RcloneMount& rclone, MountNotices& notices)
        : _mounted(mounted), _configuration(configuration), _rclone(rclone), _notices(notices) {}

    // Waits until the changes of `sites` have reached the server through the rclone answering
    // to `control`: ours (serving every mounted site), or an earlier run's (serving `sites`).
    // Changes of the site `carried` alone are not waited for.
    QCoro::Task<void> finishUploads(RcloneControl control, bool ours, QStringList sites,
                                    QString carried);
    // The same for our running rclone, if any.
    QCoro::Task<void> finishOwnUploads(QString carried = {});
    // Lets go of the folder `target`, served for `sites`.
    QCoro::Task<void> release(QString target, QStringList sites);
    // Our running rclone's uploads, then its folder.
    QCoro::Task<void> finishAndRelease(QString carried = {});

private:
    QCoro::Task<std::optional<RcloneControl::LocalChanges>> _localChanges(QStringList upstreams);

    const QList<DriveCredentials>& _mounted;
    const MountConfiguration& _configuration;
    const RcloneMount& _rclone;
    MountNotices& _notices;
};

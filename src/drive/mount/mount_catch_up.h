#pragma once

#include "drive/drive_credentials.h"
#include "drive/mount/mount_turns.h"
#include "drive/mount/rclone_control.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <map>
#include <optional>

class MountConfiguration;
class MountDrain;

// Brings the mount up to date with a change the program itself made on a mounted site: rclone
// reads the changed path and its folder again, and a cached copy that rclone keeps because it
// has the size of the new content is written again through the mount.
class MountCatchUp {
public:
    MountCatchUp(const MountConfiguration& configuration, MountDrain& drain)
        : _configuration(configuration), _drain(drain) {}

    // After `drivePath` (as the drive client uses it) changed on `site`, mounted through the
    // rclone answering to `control` with its folder at `mountedSite`: see
    // DesktopMountService::forgetPath.
    QCoro::Task<void> afterChange(RcloneControl control, DriveCredentials site, QString mountedSite,
                                  QString drivePath, std::optional<QByteArray> written);
    // The turns of the in-app writes to the site `pageId`.
    MountTurns& writeTurns(const QString& pageId) { return _writeTurns[pageId]; }

private:
    QCoro::Task<void> _catchUp(RcloneControl control, QString pageId, QString username,
                               QString remote, QString mountedFile, QByteArray written);
    QCoro::Task<std::optional<QByteArray>> _serverCopy(RcloneControl control, QString remote);

    const MountConfiguration& _configuration;
    MountDrain& _drain;
    // The in-app writes' turns, by mounted site.
    std::map<QString, MountTurns> _writeTurns;
};

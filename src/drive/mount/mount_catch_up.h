#pragma once

#include "core/app_error.h"
#include "drive/drive_credentials.h"
#include "drive/mount/mount_turns.h"
#include "drive/mount/rclone_control.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

class MountConfiguration;

// An in-app write that did not start: the mount holds a change of `path` (a path inside the
// mount, the site's folder first) that has not reached the server, and it could not be sent.
class PendingMountChange : public AppError {
public:
    explicit PendingMountChange(QString path)
        : AppError(QStringLiteral("The mount holds a change of ") + path +
                   QStringLiteral(" that has not reached the server: nothing was written")),
          _path(std::move(path)) {}
    const QString& path() const { return _path; }

private:
    QString _path;
};

// Keeps the program's own writes to a mounted site and the mount's changes of the same paths
// apart: before such a write, what the mount has not sent of its path goes first; after it, the
// mount reads the path again and gives up what it keeps of it, so that it shows the write and
// never sends an older copy over it.
class MountCatchUp {
public:
    explicit MountCatchUp(const MountConfiguration& configuration)
        : _configuration(configuration) {}

    // The path inside the mount (the site's folder first) of `drivePath`, as the drive client
    // uses it on `site`.
    static QString remoteOf(const DriveCredentials& site, const QString& drivePath);

    // Waits until the mount's changes of `drivePath` on `site` (the file, or all below a folder)
    // have reached the server; fails with PendingMountChange when they make no headway for a
    // while. `control` reaches the running rclone.
    QCoro::Task<void> beforeWrite(std::optional<RcloneControl> control, DriveCredentials site,
                                  QString drivePath);
    // Before the file `drivePath` of `site`, mounted at `mountedSite`, is deleted: the mount
    // removes it itself, so that it keeps neither the file nor its cached bytes.
    QCoro::Task<void> removeFile(DriveCredentials site, QString mountedSite, QString drivePath);
    // After `drivePath` changed on `site`, mounted in `target` with its folder at `mountedSite`
    // through the rclone answering to `control`: see DesktopMountService::forgetPath.
    QCoro::Task<void> afterChange(RcloneControl control, QString target, DriveCredentials site,
                                  QString mountedSite, QString drivePath);
    // The turns of the in-app writes to the site `pageId`.
    MountTurns& writeTurns(const QString& pageId) { return _writeTurns[pageId]; }

private:
    QCoro::Task<void> _dropCachedCopy(QString target, QString remote, QString mountedFile);

    const MountConfiguration& _configuration;
    // The in-app writes' turns, by mounted site.
    std::map<QString, MountTurns> _writeTurns;
};

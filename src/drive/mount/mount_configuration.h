#pragma once

#include "drive/drive_credentials.h"
#include "drive/mount/rclone_control.h"

class DriveRelay;

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// The support folder's files of the mount: rclone's configuration (one WebDAV remote per site,
// each pointing at the drive relay with a key of the relay's own in rclone's obscured form,
// joined by a combine remote), the remote control's record and key file, the relay's record,
// rclone's log and its cache. The configuration and the two records are the secrets, removed as
// soon as nothing is mounted. No drive token is ever written here: only the relay holds them.
class MountConfiguration {
public:
    // Refuses a site whose address, user or token could not stand in the configuration, or whose
    // user could not name its folder in the mount.
    static void refuseUnsafe(const DriveCredentials& site);

    // The support folder, made the user's alone.
    QString supportDir() const;
    QString cacheDir() const;
    QString configPath() const;
    QString controlPath() const;
    QString htpasswdPath() const;
    QString relayRecordPath() const;
    QString logPath() const;
    // The user names of the sites in the configuration that an earlier run wrote.
    QStringList earlierUsernames() const;

    // Writes the configuration of `sites`, served by `relay` (started for them, in the same
    // order), obscuring its keys with `rclone`; its path.
    QCoro::Task<QString> write(QString rclone, QList<DriveCredentials> sites,
                               const DriveRelay& relay);
    // Writes the remote control's record and key file of a new mount of `target`.
    RcloneControl writeControl(const QString& target);
    void removeSecrets();
    // Around a request to end sent through the remote control: rclone checks every call against
    // the key file (and fails the call when it is gone), so while one is unanswered the file is
    // removed only once it is, unless `mountRunning` (a new mount has a key file of its own).
    void keyInUse();
    void keyFreed(bool mountRunning);

private:
    // Requests to end sent through the remote control and not answered yet.
    int _quitting = 0;
    // The remote control's key file is to go once they are answered.
    bool _htpasswdDue = false;
};

#pragma once

#include "drive/mount/drive_relay.h"
#include "drive/mount/rclone_control.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <optional>

class MountConfiguration;

// The rclone process that serves our mount, its remote control and the drive relay it reaches the
// drives through. One asked to end is waited for until it has ended, and its relay with it; one
// left running when the program ends outlives it on purpose, and so does its relay.
class RcloneMount {
public:
    explicit RcloneMount(MountConfiguration& configuration) : _configuration(configuration) {}

    // The running rclone, its mount target and its remote control; none while nothing runs.
    QProcess* process() const { return _process; }
    const std::optional<QString>& target() const { return _target; }
    const std::optional<RcloneControl>& control() const { return _control; }
    // True when no rclone of ours runs, or the one started has ended.
    bool ended() const;

    // Starts `rclone` on the configuration `config`, mounting `target` with the remote control
    // `control`, through `relay`, which is told that rclone; true once the target is mounted,
    // false when it was not within a bound (the process is then kept, to be stopped).
    QCoro::Task<bool> start(QString rclone, QString config, QString target, RcloneControl control,
                            DriveRelay relay);
    // A relay started for a mount that does not come: it ends.
    void drop(DriveRelay relay);
    // The relay of the running rclone; none while nothing runs.
    const std::optional<DriveRelay>& relay() const { return _relay; }
    // Asks the running rclone to end (gently) and forgets it; `awaitStopped` waits for it.
    void stop();
    // Waits until every rclone that was asked to end has ended (killed after a bound).
    QCoro::Task<void> awaitStopped();
    // Forgets the running rclone without stopping it, as the end of the program does.
    void abandon();

    // The last lines of rclone's log, for a mount that failed.
    static QString logTail(const QString& logPath);
    // The mount's command line after the program: the mount verb, the target, the options.
    static QStringList mountArguments(const QString& config, const QString& target,
                                      const QString& logPath);

private:
    QCoro::Task<bool> _waitUntilMounted(QString target);
    QCoro::Task<void> _askToQuit(RcloneControl control, QPointer<QProcess> process);

    MountConfiguration& _configuration;
    QProcess* _process = nullptr;
    std::optional<QString> _target;
    std::optional<RcloneControl> _control;
    std::optional<DriveRelay> _relay;
    QList<QProcess*> _stopping;
    QList<DriveRelay> _stoppingRelays;
    QList<QProcess*> _abandoned;
};

#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

class QProcess;

// What the drive mount needs of its platform: where rclone is, whether the user file-system
// driver is there, where the support files live, which mount target is free, and how to open
// a folder in the file manager. A mount target is a drive letter ("S:") on Windows and a
// mount folder on Linux.
class MountTools {
public:
    virtual ~MountTools() = default;

    // The rclone program to run, or none when it cannot be found.
    virtual QCoro::Task<std::optional<QString>> rclonePath() = 0;
    // The drive relay program that stands between rclone and the drives, beside the program.
    virtual QString relayProgram() = 0;
    // WinFsp on Windows; the FUSE device and its mount helper on Linux.
    virtual bool hasUserFilesystemDriver() = 0;
    // The folder of rclone.conf and drive.log (the caller creates it).
    virtual QString supportDir() = 0;
    // The target of the next mount: the first one that nothing is mounted on; none when every
    // one is in use.
    virtual std::optional<QString> prepareMountPoint() = 0;
    // True when an rclone mount serves `target`.
    virtual bool isMounted(const QString& target) = 0;
    // A site's folder inside the mounted target.
    virtual QString localPath(const QString& target, const QString& username) = 0;
    // Opens the folder `path`, an absolute path, in the file manager and waits for the opener
    // to finish: false when it could not be opened.
    virtual QCoro::Task<bool> reveal(QString path) = 0;
    // Lets go of the mounted `target` before its mount process is stopped: false, and the
    // mount left as it was, while a program still holds something open in it.
    virtual QCoro::Task<bool> release(QString target) = 0;
    // The paths inside `target` that programs hold open (files, working folders), as far as
    // they can be seen.
    virtual QCoro::Task<QStringList> openPaths(QString target) = 0;
    // Lifts what a mount process of ours that ended without unmounting left on the targets, so
    // that the next mount takes the same target.
    virtual QCoro::Task<void> liftDeadMounts() = 0;
    // Sets up a mount process before it starts: every file it makes (its log, its cache) is the
    // user's alone.
    virtual void prepareMountProcess(QProcess& process) = 0;
    // Asks the operating system to end a mount process gently, so that it lifts its mount, without
    // waiting for it; false when the platform has no such way, and rclone is to be asked itself.
    virtual bool stop(QProcess& process) = 0;
    // True while the process `pid` (not necessarily ours) has not ended.
    virtual bool processRunning(qint64 pid) = 0;
    // Makes the operating system ask the mount again for what it keeps of these paths inside
    // the mounted target (their size and times), after they changed behind the mount's back.
    virtual QCoro::Task<void> refreshAttributes(QStringList paths) = 0;
};

// The platform's own form, for the host to register.
std::unique_ptr<MountTools> createMountTools();

// Waits until `process` runs or has failed to start, at most `bound`; true when it runs.
QCoro::Task<bool> waitForProcessStart(QProcess& process, std::chrono::milliseconds bound);

// Waits until `process` has ended, at most `bound`; true when it has.
QCoro::Task<bool> waitForProcessEnd(QProcess& process, std::chrono::milliseconds bound);

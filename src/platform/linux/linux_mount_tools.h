#pragma once

#include "platform/mount_tools.h"

#include <QStringList>

// The Linux form of the mount tools: rclone over FUSE, mounted on a folder in the home folder
// in place of a drive letter, the support files in the user's configuration folder, and the
// desktop's standard opener for the file manager.
class LinuxMountTools : public MountTools {
public:
    // Every place the tools look at, so that tests can point them at temporary folders.
    struct Options {
        QString programDir;       // the running program's folder
        QString relayProgram;     // the drive relay, beside the program
        QStringList systemDirs;   // searched for rclone after the program's folder
        QString searchPath;       // PATH, searched last for rclone and for the FUSE helper
        QString fuseDevice;       // the FUSE device
        QStringList fuseHelpers;  // any one of these on the search path will do
        QString supportDir;       // rclone.conf and drive.log
        QStringList mountFolders; // the candidate mount folders, in order of preference
        QString mountInfo;        // the kernel's table of mounts
        QString opener;           // opens a folder in the file manager
        static Options defaults();
    };

    LinuxMountTools() : LinuxMountTools(Options::defaults()) {}
    explicit LinuxMountTools(Options options) : _options(std::move(options)) {}

    const Options& options() const { return _options; }

    QCoro::Task<std::optional<QString>> rclonePath() override;
    QString relayProgram() override { return _options.relayProgram; }
    bool hasUserFilesystemDriver() override;
    QString supportDir() override;
    std::optional<QString> prepareMountPoint() override;
    bool isMounted(const QString& target) override;
    QString localPath(const QString& target, const QString& username) override;
    QCoro::Task<bool> reveal(QString path) override;
    QCoro::Task<bool> release(QString target) override;
    QCoro::Task<QStringList> openPaths(QString target) override;
    QCoro::Task<void> liftDeadMounts() override;
    void prepareMountProcess(QProcess& process) override;
    bool stop(QProcess& process) override;
    bool processRunning(qint64 pid) override;
    QCoro::Task<void> refreshAttributes(QStringList paths) override;

private:
    bool isMountPoint(const QString& folder, const QString& fsType = {},
                      const QString& source = {}) const;
    // The FUSE helper that unmounts, found on the search path; empty when there is none.
    QString fuseHelper() const;
    // Runs the FUSE helper's unmount on `folder` with `options` and waits for it.
    QCoro::Task<void> unmount(QString folder, QStringList options);

    Options _options;
};

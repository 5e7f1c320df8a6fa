#pragma once

#include "platform/mount_tools.h"

// The Windows form of the mount tools: rclone.exe with WinFsp, the drive letters S: to Z:,
// the support files under the roaming application data, and Windows Explorer.
class WindowsMountTools : public MountTools {
public:
    QCoro::Task<std::optional<QString>> rclonePath() override;
    QString relayProgram() override;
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
};

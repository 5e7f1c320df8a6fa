#pragma once

#include "drive/drive_credentials.h"
#include "drive/mount_turns.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class MountTools;
class QProcess;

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
class DesktopMountService {
public:
    static DesktopMountService& instance();

    QCoro::Task<QList<MountBlocker>> blockers();
    QCoro::Task<MountedDrive> mountSite(DriveCredentials credentials);
    QCoro::Task<void> mountSites(QList<DriveCredentials> list);
    QCoro::Task<void> unmountSite(QString pageId);
    QCoro::Task<void> unmountAll();
    static QCoro::Task<QStringList> rememberedPageIds();

    bool isMountedPage(const QString& pageId) const;
    std::optional<QString> localPathFor(const QString& pageId) const;
    QCoro::Task<void> revealInFileManager(QString pageId);

    // The mounted sites in order, the running rclone and the current mount target.
    const QList<DriveCredentials>& mounted() const { return _mounted; }
    QProcess* process() const { return _process; }
    std::optional<QString> driveLetter() const { return _driveLetter; }

    // Internal steps that the tests look at directly.
    static QString _logTail(const QString& logPath);
    static QString _mountVerb() { return QStringLiteral("mount"); }
    QString _supportDir();
    // Waits until every rclone that was asked to end has ended (killed after a bound).
    QCoro::Task<void> _awaitStopped();

private:
    DesktopMountService() = default;

    static MountTools& tools();
    QCoro::Task<std::optional<QString>> _rclonePath();
    bool _hasUserFilesystemDriver();
    QCoro::Task<QString> _obscure(QString rclone, QString token);
    QCoro::Task<QString> _writeConfig(QString rclone);
    QString _prepareMountPoint();
    bool _isMounted(const QString& letter);
    QCoro::Task<bool> _waitUntilMounted(QString letter);
    QCoro::Task<void> _remount();
    QCoro::Task<void> _guardBlockers();
    void _unmountAllNow();
    void _stop();
    void _persistMounted();
    void _put(const DriveCredentials& credentials);

    QList<DriveCredentials> _mounted;
    QProcess* _process = nullptr;
    std::optional<QString> _driveLetter;
    QList<QProcess*> _stopping;
    MountTurns _turns;
};

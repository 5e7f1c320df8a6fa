#pragma once

#include "drive/drive_credentials.h"
#include "platform/linux/linux_mount_tools.h"
#include "support/await_task.h"
#include "support/skip_or_fail.h"
#include "support/test_env.h"
#include "support/tracked_temp_dir.h"
#include "support/webdav_server.h"

#include <QCoroTask>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <functional>

// True when this machine can run a real FUSE mount.
bool fuseAvailable();

#define SKIP_WITHOUT_FUSE()                                                                        \
    SKIP_OR_FAIL_WITHOUT(fuseAvailable(),                                                          \
                         "no /dev/fuse or fusermount3 on this machine: the real mount cannot run")

// One test case's world: settings, temporary support and mount folders, the Linux mount
// tools pointed at them. Whatever happens in the case, it leaves no rclone and no mount.
class MountWorld {
public:
    explicit MountWorld(double timeScale = 1.0);
    ~MountWorld();
    MountWorld(const MountWorld&) = delete;
    MountWorld& operator=(const MountWorld&) = delete;

    // Hands `options` to the registry again, after a case changed them.
    void install();
    QString config() const { return options.supportDir + "/rclone.conf"; }
    QString log() const { return options.supportDir + "/drive.log"; }
    QString cache() const { return options.supportDir + "/cache"; }

    TrackedTempDir root;
    TestEnv env;
    LinuxMountTools::Options options;
    // Mount points the case made beside the mount folders, lifted at the end as well.
    QStringList extraMounts;
};

// A fresh world with the site "a" (alpha.example) mounted from a server of its own.
struct MountedAlpha {
    MountWorld world;
    WebDavServer server{"alpha.example", "tok-alpha"};
    bool mount();
};

// Two sites, alpha.example (holding notes.txt) and beta.example, mounted together from servers of
// their own, and a third server, gamma.example, to mount later.
struct TwoSites {
    MountWorld world;
    WebDavServer alpha{"alpha.example", "tok-alpha"};
    WebDavServer beta{"beta.example", "tok-beta"};
    WebDavServer gamma{"gamma.example", "tok-gamma"};
    bool mount();
};

// The site "a" mounted with css/site.css read once through the mount, which then keeps it in
// its cache, and the drive client connected as the drive browser uses it.
struct CachedCss {
    MountedAlpha alpha;
    QString onServer = alpha.server.filePath("css/site.css");
    QString mounted;
    bool start();
    ~CachedCss();
};

// An in-app save of css/site.css, in turn with the mount as the editor's save takes it.
QCoro::Task<void> saveInApp(QByteArray bytes);

// The credentials of the site `id` served by `server`.
DriveCredentials siteOf(const QString& id, const WebDavServer& server);

// Waits until the process `pid` is gone, at most 15 seconds.
bool waitGone(qint64 pid);
// Runs the event loop until `condition` holds, at most `bound`; gives the condition then.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds bound = std::chrono::seconds(15));
// The support files that hold a secret, even a reversible one.
QStringList secretFilesIn(const QString& supportDir);
// The plain form of a text rclone obscured.
QString reveal(const QString& obscured);
// The obscured passwords of an rclone configuration, in order.
QStringList passLines(const QString& config);
// The configuration of `sites` in order, as the mount writes it into `supportDir`: each remote
// on the drive relay that its record there names, with these obscured passwords.
QString expectedConfig(const QString& supportDir, const QList<DriveCredentials>& sites,
                       const QStringList& passes);

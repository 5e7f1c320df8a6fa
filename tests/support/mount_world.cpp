/*
 * Builds the per-case world for mount tests and the helpers they share. MountWorld points the
 * Linux mount tools at a temporary support folder and three mount folders. Its destructor unmounts
 * through the service, then clears whatever rclone process or mount remains. MountedAlpha,
 * TwoSites and CachedCss start their WebDAV servers, mount through DesktopMountService and report
 * success as a bool, so a case can fail cleanly. The free functions wait on conditions, read the
 * rclone configuration the mount writes and rebuild the text it should hold.
 */
#include "support/mount_world.h"

#include "core/app_error.h"
#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "drive/mount/drive_relay.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/test_files.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace std::chrono_literals;

bool fuseAvailable() {
    // Both the device and the unmount tool are needed: the mounts run through FUSE and
    // MountTable::clear lifts them with fusermount3.
    return QFileInfo::exists("/dev/fuse") &&
           !QStandardPaths::findExecutable("fusermount3").isEmpty();
}

MountWorld::MountWorld(double timeScale) : env(timeScale) {
    options = LinuxMountTools::Options::defaults();
    options.supportDir = root.filePath("config/Quelta Drovi");
    // The defaults' own folders are dropped, so only folders under the temporary root are mounted
    // and later cleared.
    options.mountFolders.clear();
    for (int i = 1; i <= 3; ++i) {
        options.mountFolders.append(root.filePath(QStringLiteral("home/Quelta Drovi %1").arg(i)));
    }
    // The registry gets the tools only after the folders are set; a case that edits options later
    // calls install again.
    install();
}

MountWorld::~MountWorld() {
    auto& service = DesktopMountService::instance();
    try {
        awaitTask(service.unmountAll());
        awaitTask(service.awaitStopped());
    } catch (...) {
        // A mount that could not end is ended below: the service forgets it, or the next case
        // would find it.
        service.abandon();
    }
    // Runs whether or not the service ended cleanly: it kills any rclone still using this world's
    // configuration and lifts the extra mounts as well as the three folders.
    MountTable::clear(config(), options.mountFolders + extraMounts);
}

void MountWorld::install() {
    Registry::instance().setMountTools(std::make_unique<LinuxMountTools>(options));
}

bool MountedAlpha::mount() {
    // The server must answer before the mount is tried; a server that fails to start fails the
    // mount.
    if (!server.start()) {
        return false;
    }
    // A mount that fails (a machine too busy to bring it up in time) fails the case, not the
    // whole test program.
    const QString failure =
        failureOf(DesktopMountService::instance().mountSite(siteOf("a", server)));
    // Any text other than "(no failure)" is taken as a failed mount.
    if (failure != QStringLiteral("(no failure)")) {
        qWarning().noquote() << "The mount of site a failed:" << failure;
        return false;
    }
    return DesktopMountService::instance().isMountedPage("a");
}

bool TwoSites::mount() {
    // All three servers must start, gamma included, though only a and b are mounted here.
    if (!alpha.start() || !beta.start() || !gamma.start()) {
        return false;
    }
    // The file is written on the server before mounting, so it is there from the mount's first
    // listing.
    TestFiles::writeFile(alpha.filePath("notes.txt"), "alpha's notes");
    auto& service = DesktopMountService::instance();
    const QString failure = failureOf(service.mountSites({siteOf("a", alpha), siteOf("b", beta)}));
    if (failure != QStringLiteral("(no failure)")) {
        qWarning().noquote() << "The mount of sites a and b failed:" << failure;
        return false;
    }
    return service.isMountedPage("a") && service.isMountedPage("b");
}

namespace {
// Connects the drive client to the site "a" of `server`, as the drive browser uses it.
bool connectDrive(const WebDavServer& server) {
    // A fresh client instance, so nothing an earlier case connected carries over.
    WebDAVService::resetInstance();
    try {
        return awaitTask(WebDAVService::instance().connect(server.url(), server.user(),
                                                           server.password(), "A", "a"));
    } catch (const std::exception& failure) {
        qWarning().noquote() << "The drive client did not connect:" << errorText(failure);
        return false;
    }
}
} // namespace

bool CachedCss::start() {
    if (!TestFiles::writeFile(onServer, "body{color:red}") || !alpha.mount()) {
        return false;
    }
    // The local folder is looked up only after mount() succeeded for site "a".
    mounted = *DesktopMountService::instance().localPathFor("a") + "/css/site.css";
    // Reading the file through the mount is the read that puts it in the mount's cache; the drive
    // client connects only once that read matched the server's bytes.
    return TestFiles::readFile(mounted) == "body{color:red}" && connectDrive(alpha.server);
}

CachedCss::~CachedCss() {
    // Drops the client that connectDrive set up, so the next case starts from a new instance.
    WebDAVService::resetInstance();
}

QCoro::Task<void> saveInApp(QByteArray bytes) {
    // The turn is kept in a named local so it lives until the upload below has finished.
    const MountTurns::Turn turn =
        co_await DesktopMountService::instance().inAppWrite("a", "/css/site.css");
    const QString folder = "/css/";
    const QString name = "site.css";
    co_await WebDAVService::instance().uploadFile(folder, name, bytes);
}

DriveCredentials siteOf(const QString& id, const WebDavServer& server) {
    return DriveCredentials{id, server.url(), server.user(), server.password()};
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    // The first time it holds counts: what rclone rewrites in place may read empty a moment later.
    const QDeadlineTimer deadline(bound);
    // Polls every 50 ms and runs the event loop while it awaits each sleep.
    while (!deadline.hasExpired()) {
        if (condition()) {
            return true;
        }
        awaitTask(QCoro::sleepFor(50ms));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return condition();
}

bool waitGone(qint64 pid) {
    // Uses waitUntil's default bound of 15 seconds.
    return waitUntil([pid] { return !MountTable::alive(pid); });
}

QStringList secretFilesIn(const QString& supportDir) {
    QStringList present;
    for (const char* name :
         {"rclone.conf", "remote-control.json", "remote-control.htpasswd", "relay.json"}) {
        if (QFile::exists(supportDir + "/" + QString::fromLatin1(name))) {
            present.append(name);
        }
    }
    return present;
}

QString reveal(const QString& obscured) {
    QProcess p;
    p.start("rclone", {"reveal", "--", obscured}); // an obscured text may begin with "-"
    // Waits up to 30 seconds; a failed reveal is only logged, and whatever standard output held is
    // still returned.
    p.waitForFinished(30000);
    if (p.exitCode() != 0) {
        qInfo() << "rclone reveal failed:" << obscured << p.readAllStandardError();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList passLines(const QString& config) {
    QStringList passes;
    for (const QString& line : QString::fromUtf8(TestFiles::readFile(config)).split('\n')) {
        if (line.startsWith("pass = ")) {
            // 7 is the length of "pass = ", so only the obscured text is kept.
            passes.append(line.mid(7));
        }
    }
    return passes;
}

QString expectedConfig(const QString& supportDir, const QList<DriveCredentials>& sites,
                       const QStringList& passes) {
    const std::optional<DriveRelay::Record> relay =
        DriveRelay::Record::load(supportDir + QStringLiteral("/relay.json"));
    // Without a relay record the port is 0.
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(relay ? relay->port : 0);
    QString text;
    QStringList upstreams;
    for (qsizetype i = 0; i < sites.size(); ++i) {
        const QString path = QUrl(sites[i].url).path(QUrl::FullyEncoded);
        text += QStringLiteral("[site%1]\ntype = webdav\nurl = %2\nvendor = other\nuser = %3\n"
                               "pass = %4\n\n")
                    .arg(i)
                    .arg(origin + (path.isEmpty() ? QStringLiteral("/") : path), sites[i].username,
                         passes.value(i));
        // Each upstream pairs the site's user with its remote: users "U" and "V" give upstreams =
        // "U=site0:" "V=site1:".
        upstreams.append(QStringLiteral("\"%1=site%2:\"").arg(sites[i].username).arg(i));
    }
    return text + "[quelta]\ntype = combine\nupstreams = " + upstreams.join(' ') + "\n";
}

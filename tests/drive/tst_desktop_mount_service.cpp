/*
 * Exercises the desktop mount service end to end on Linux. Each case builds a MountWorld with its
 * own settings, support folder and candidate mount folders, and installs Linux mount tools pointed
 * at them; most cases also start local WebDAV servers. Each case then drives the service singleton
 * through mount, unmount, remount, start-up and in-app save calls. Results are read back through
 * the service's own queries, the rclone configuration and log it writes, the mount table, /proc
 * command lines and the servers' disks. The singleton is shared by every case, so each world's
 * destructor unmounts, waits for the service to stop and clears leftover mounts; cases that need a
 * real mount skip where FUSE is absent.
 */
#include "core/app_error.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "drive/desktop_mount_service.h"
#include "drive/rclone_control.h"
#include "drive/webdav_service.h"
#include "platform/linux/linux_mount_tools.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/test_env.h"
#include "support/webdav_server.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Gives an empty array both for a file that cannot be opened and for an empty file, so callers
// cannot tell a missing file from an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    // Creates the parent folders first, so callers may write into folders that do not exist yet;
    // if that fails, the open below reports it.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qInfo() << "cannot write" << path << f.errorString();
        return false;
    }
    // A short write or a failed flush counts as failure, and the error state is read once more
    // after close so a failure while closing also counts.
    const bool written = f.write(bytes) == bytes.size() && f.flush();
    f.close();
    return written && f.error() == QFileDevice::NoError;
}

using MountTable::alive;
using MountTable::rcloneMountsOf;

// Turns an obscured pass line back into its token through the real rclone, so a case can compare
// what was stored with the plain token.
QString reveal(const QString& obscured) {
    QProcess p;
    p.start("rclone", {"reveal", "--", obscured}); // an obscured text may begin with "-"
    // Waits at most 30 seconds; on a timeout or nonzero exit the failure is only logged, and
    // whatever reached standard output is returned, which then fails the caller's comparison.
    p.waitForFinished(30000);
    if (p.exitCode() != 0) {
        qInfo() << "rclone reveal failed:" << obscured << p.readAllStandardError();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// One test case's world: settings, temporary support and mount folders, the Linux mount
// tools pointed at them. Whatever happens in the case, it leaves no rclone and no mount.
class MountWorld {
public:
    // timeScale goes to TestEnv unchanged. The support folder and the three candidate mount
    // folders all lie in the temporary root and have spaces in their names, so no case touches the
    // user's real folders.
    explicit MountWorld(double timeScale = 1.0) : env(timeScale) {
        options = LinuxMountTools::Options::defaults();
        options.supportDir = root.filePath("config/Quelta Drovi");
        // The defaults' mount folders are replaced, not extended, so the service can only choose
        // among the three below, first to last.
        options.mountFolders.clear();
        for (int i = 1; i <= 3; ++i) {
            options.mountFolders.append(
                root.filePath(QStringLiteral("home/Quelta Drovi %1").arg(i)));
        }
        install();
    }
    // Unmounts through the singleton and waits for it to stop, swallowing any failure, such as
    // uploads that cannot finish, so that a failing case still reaches the clearing below.
    ~MountWorld() {
        auto& service = DesktopMountService::instance();
        try {
            awaitTask(service.unmountAll());
            awaitTask(service._awaitStopped());
        } catch (...) {
        }
        // Hands this world's configuration and every folder it used, its own and those in
        // extraMounts, to MountTable::clear.
        MountTable::clear(config(), options.mountFolders + extraMounts);
    }
    // Cases that change options call this again so that the registry's tools are rebuilt from the
    // changed options; without it the change has no effect on the service.
    void install() {
        Registry::instance().setMountTools(std::make_unique<LinuxMountTools>(options));
    }
    // These are the paths the service is expected to use; cases compare failure messages, file
    // contents and rclone's arguments with them.
    QString config() const { return options.supportDir + "/rclone.conf"; }
    QString log() const { return options.supportDir + "/drive.log"; }

    // Declared first, so it is built before the paths derived from it and destroyed after the
    // other members.
    QTemporaryDir root;
    TestEnv env;
    LinuxMountTools::Options options;
    // Folders outside options.mountFolders that the destructor must also clear, filled by cases
    // that mount something there themselves.
    QStringList extraMounts;
};

// The server's password is used as the site's token, and its user name becomes the subfolder under
// which the site shows in the mount.
DriveCredentials siteOf(const QString& id, const WebDavServer& server) {
    return DriveCredentials{id, server.url(), server.user(), server.password()};
}

// Runs the task to its end and returns errorText for what it threw. If nothing was thrown, it
// returns a fixed marker, so a QCOMPARE against an expected message also fails when the call
// succeeded. Only std::exception is caught; anything else propagates.
template <typename T> QString failureOf(QCoro::Task<T>&& task) {
    try {
        awaitTask(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QStringLiteral("(no failure)");
}

// Rebuilds the configuration the service is expected to write: one webdav section per site,
// numbered from site0 in list order, then one combine section. The pass values are read back from
// the written file rather than computed, and are checked separately with reveal. For users u1 and
// u2, the last line reads upstreams = "u1=site0:" "u2=site1:".
QString expectedConfig(const QList<DriveCredentials>& sites, const QStringList& passes) {
    QString text;
    QStringList upstreams;
    for (qsizetype i = 0; i < sites.size(); ++i) {
        text += QStringLiteral("[site%1]\ntype = webdav\nurl = %2\nvendor = other\nuser = %3\n"
                               "pass = %4\n\n")
                    .arg(i)
                    .arg(sites[i].url, sites[i].username, passes.value(i));
        upstreams.append(QStringLiteral("\"%1=site%2:\"").arg(sites[i].username).arg(i));
    }
    return text + "[quelta]\ntype = combine\nupstreams = " + upstreams.join(' ') + "\n";
}

// Collects, in file order, the text after each "pass = " prefix, which is seven characters long; a
// missing file gives an empty list.
QStringList passLines(const QString& config) {
    QStringList passes;
    for (const QString& line : QString::fromUtf8(readFile(config)).split('\n')) {
        if (line.startsWith("pass = ")) {
            passes.append(line.mid(7));
        }
    }
    return passes;
}

// Writes a program that stands in for rclone where the real one cannot show a failure: it
// obscures through the real rclone unless told to fail, and its mount ends at once.
QString stubRclone(const QString& dir, bool obscureFails) {
    // The cases set options.programDir to dir before install, so the tools find this script under
    // the name rclone.
    const QString path = dir + "/rclone";
    QByteArray script = "#!/bin/sh\n";
    if (obscureFails) {
        // With obscureFails, any obscure call exits with status 3 before it reaches the real
        // rclone.
        script += "[ \"$1\" = obscure ] && exit 3\n";
    }
    // Every other command, mount included, exits with status 1 at once and writes no log.
    script += "[ \"$1\" = obscure ] && exec /usr/bin/rclone \"$@\"\nexit 1\n";
    // writeFile also creates the program folder, which the cases name but do not create.
    writeFile(path, script);
    // Owner-only read, write and execute; without the execute bit the script could not be started.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Waits until `path` on a server's disk holds `bytes`, at most `bound`.
bool waitForContent(const QString& path, const QByteArray& bytes,
                    std::chrono::milliseconds bound = 30s) {
    // Polls every 100 ms; the final read decides, so content that arrives just as the deadline
    // passes still counts.
    QDeadlineTimer deadline(bound);
    while (readFile(path) != bytes && !deadline.hasExpired()) {
        awaitTask(QCoro::sleepFor(100ms));
    }
    return readFile(path) == bytes;
}

// Waits until no rclone process of `pid` is left, at most 15 seconds.
bool waitGone(qint64 pid) {
    // Polls every 100 ms through MountTable::alive; the final check decides the result.
    QDeadlineTimer deadline(15s);
    while (alive(pid) && !deadline.hasExpired()) {
        awaitTask(QCoro::sleepFor(100ms));
    }
    return !alive(pid);
}

// The support files that hold a secret, even a reversible one.
QStringList secretFilesIn(const QString& supportDir) {
    // Only these three names are checked, and in this order, so an expected list must use the same
    // order; the log and the cache folder are never counted.
    QStringList present;
    for (const char* name : {"rclone.conf", "remote-control.json", "remote-control.htpasswd"}) {
        if (QFile::exists(supportDir + "/" + QString::fromLatin1(name))) {
            present.append(name);
        }
    }
    return present;
}

// An rclone mount of a plain local folder, that something other than the program holds.
class ForeignMount {
public:
    // Mounts an empty temporary folder on target and waits up to 15 seconds for the target to
    // appear in the mount table. The constructor does not fail if it never appears, so cases check
    // up() themselves.
    explicit ForeignMount(const QString& target) : _target(target) {
        QDir().mkpath(target);
        // --config /dev/null leaves this rclone with no remotes, so the source is mounted as a
        // plain local path.
        _process.start("rclone", {"mount", _source.path(), target, "--config", "/dev/null"});
        QDeadlineTimer up(15s);
        while (!MountTable::mountedOn(target) && !up.hasExpired()) {
            awaitTask(QCoro::sleepFor(100ms));
        }
    }
    // Asks rclone to end and kills it after 10 seconds. If the target is still mounted, it is then
    // lazily unmounted with fusermount3, so the folder is free even if rclone left its mount
    // behind.
    ~ForeignMount() {
        _process.terminate();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
        if (MountTable::mountedOn(_target)) {
            QProcess::execute("fusermount3", {"-u", "-z", _target});
        }
    }
    bool up() const { return MountTable::mountedOn(_target); }
    bool running() const { return _process.state() == QProcess::Running; }

private:
    QString _target;
    // Created with the object, so the source folder exists before the constructor body mounts it;
    // being declared before _process, it is removed after the process has been destroyed.
    QTemporaryDir _source;
    QProcess _process;
};

// Connects the drive client to the site "a" of `server`, as the drive browser uses it.
bool connectDrive(const WebDavServer& server) {
    // Drops the drive client's earlier state first so that each call connects afresh; the result
    // is what connect reports.
    WebDAVService::resetInstance();
    return awaitTask(WebDAVService::instance().connect(server.url(), server.user(),
                                                       server.password(), "A", "a"));
}

// An in-app save of css/site.css, in turn with the mount as the editor's save takes it.
QCoro::Task<void> saveInApp(QByteArray bytes) {
    // The turn is a local of the coroutine and lives until it returns, so the upload below runs
    // while it is held.
    const MountTurns::Turn turn = co_await DesktopMountService::instance().inAppWrite();
    const QString folder = "/css/";
    const QString name = "site.css";
    // The bytes go to the server through the drive client, not through the mount folder; the mount
    // learns of them only when forgetPath is called afterwards.
    co_await WebDAVService::instance().uploadFile(folder, name, bytes);
}

// A fresh world with the site "a" (alpha.example) mounted from a server of its own.
struct MountedAlpha {
    MountWorld world;
    WebDavServer server{"alpha.example", "tok-alpha"};
    // Starts the server and mounts it as page "a"; it reports whether the service then counts that
    // page as mounted. A server that cannot start leaves nothing mounted.
    bool mount() {
        if (!server.start()) {
            return false;
        }
        awaitTask(DesktopMountService::instance().mountSite(siteOf("a", server)));
        return DesktopMountService::instance().isMountedPage("a");
    }
};

// The site "a" mounted with css/site.css read once through the mount, which then keeps it in
// its cache, and the drive client connected as the drive browser uses it.
struct CachedCss {
    MountedAlpha alpha;
    // Initialized after alpha, which is declared first, so the server's root is already known
    // here.
    QString onServer = alpha.server.filePath("css/site.css");
    QString mounted;
    bool start() {
        // The file is put on the server's disk before mounting, so the first read through the
        // mount fetches it and leaves it in the mount's cache.
        if (!writeFile(onServer, "body{color:red}") || !alpha.mount()) {
            return false;
        }
        // The optional is dereferenced without a check because mount() has just confirmed that the
        // site is mounted.
        mounted = *DesktopMountService::instance().localPathFor("a") + "/css/site.css";
        // Also true only when the drive client connects, since the in-app saves of the cases go
        // through it.
        return readFile(mounted) == "body{color:red}" && connectDrive(alpha.server);
    }
    // Resets the drive client when the case ends, so no client state carries into the next case.
    ~CachedCss() { WebDAVService::resetInstance(); }
};

// A real mount needs both the FUSE device and the fusermount3 helper; if either is missing, the
// case is skipped.
bool fuseAvailable() {
    return QFileInfo::exists("/dev/fuse") &&
           !QStandardPaths::findExecutable("fusermount3").isEmpty();
}

} // namespace

// Used as the first statement of a case; QSKIP returns from the test function, so nothing after it
// runs.
#define SKIP_WITHOUT_FUSE()                                                                        \
    if (!fuseAvailable())                                                                          \
    QSKIP("no /dev/fuse or fusermount3 on this machine: the real mount cannot run")

class TestDesktopMountService : public QObject {
    Q_OBJECT

private slots:
    void logTail_data();
    void logTail();
    void blockersGuardMounting_data();
    void blockersGuardMounting();
    void emptyMountSitesDoesNothing();
    void obscureFailureKeepsTheSet();
    void mountWithoutLogGivesShortMessage();
    void twoSitesMountReadWriteAndUnmount();
    void remountKeepsPlaceOfReplacedSite();
    void mountThatCannotComeUpDropsEverySite();
    void earlierMountIsNotMountedOver();
    void concurrentMountsTakeTurns();
    void writesReachTheServerBeforeRcloneStops_data();
    void writesReachTheServerBeforeRcloneStops();
    void uploadsThatCannotFinishKeepTheMount();
    void earlierRunsRcloneIsStoppedAndMountedAgain();
    void earlierRcloneThatCannotFinishBlocksNewMounts();
    void programEndedWhileMountedIsMountedAgain();
    void staleSupportFilesAreRemovedAtStart();
    void remoteControlWantsItsKey();
    void everyTargetTakenFailsTheMount();
    void forgetPathShowsAnInAppWrite();
    void everyInAppSaveShowsInTheMount();
    void quickSavesReachTheServerInOrder();
    void catchingUpLeavesAnotherChange_data();
    void catchingUpLeavesAnotherChange();
    void remountWithCarriesWritesAcrossARotation();
};

void TestDesktopMountService::logTail_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("expected");
    QByteArray thirty;
    QStringList last12;
    for (int i = 1; i <= 30; ++i) {
        thirty += "line " + QByteArray::number(i) + "\n";
        if (i > 18) {
            last12.append(QStringLiteral("line %1").arg(i));
        }
    }
    QTest::newRow("thirty lines") << thirty << last12.join('\n');
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\nc\r\n") << "a\nb\nc";
    QTest::newRow("bare cr") << QByteArray("a\rb\rc") << "a\nb\nc";
    // The input holds an empty line between a and b, which must survive as an empty line in the
    // result.
    QTest::newRow("mixed endings") << QByteArray("a\r\n\nb\rc\n") << "a\n\nb\nc";
    QTest::newRow("fewer than twelve, no final ending") << QByteArray("x\ny") << "x\ny";
    QTest::newRow("utf-8") << QByteArray("Fatal error: caf\xc3\xa9\n") << "Fatal error: café";
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestDesktopMountService::logTail() {
    QFETCH(QByteArray, log);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    writeFile(dir.filePath("drive.log"), log);
    QCOMPARE(DesktopMountService::_logTail(dir.filePath("drive.log")), expected);
    // A log that does not exist gives an empty result rather than a failure.
    QCOMPARE(DesktopMountService::_logTail(dir.filePath("missing.log")), QString());
}

// Each row says which tool is present. The message lists every missing blocker, rclone's first,
// joined by a comma and a space.
void TestDesktopMountService::blockersGuardMounting_data() {
    QTest::addColumn<bool>("rclone");
    QTest::addColumn<bool>("fuse");
    QTest::addColumn<QString>("message");
    QTest::newRow("rclone missing")
        << false << true << "Bad state: Non si puo` montare: MountBlocker.rcloneMissing";
    QTest::newRow("fuse missing") << true << false
                                  << "Bad state: Non si puo` montare: MountBlocker.fuseMissing";
    QTest::newRow("both missing") << false << false
                                  << "Bad state: Non si puo` montare: MountBlocker.rcloneMissing, "
                                     "MountBlocker.fuseMissing";
    QTest::newRow("nothing missing") << true << true << QString();
}

void TestDesktopMountService::blockersGuardMounting() {
    QFETCH(bool, rclone);
    QFETCH(bool, fuse);
    QFETCH(QString, message);
    MountWorld world;
    if (!rclone) {
        // With an empty program folder, no system folders and a search path that holds only a link
        // to the real fusermount3, rclone cannot be found while the FUSE helper still can.
        world.options.programDir = world.root.filePath("program");
        world.options.systemDirs.clear();
        // A search path with the FUSE helper and no rclone.
        QDir().mkpath(world.root.filePath("bin"));
        QFile::link(QStandardPaths::findExecutable("fusermount3"),
                    world.root.filePath("bin/fusermount3"));
        world.options.searchPath = world.root.filePath("bin");
    }
    if (!fuse) {
        // Points the FUSE device check at a path that is never created.
        world.options.fuseDevice = world.root.filePath("no-fuse");
    }
    // Must follow the option changes above, or the service would still see the tools built in the
    // constructor.
    world.install();
    auto& service = DesktopMountService::instance();
    const QList<MountBlocker> blockers = awaitTask(service.blockers());
    QCOMPARE(blockers.contains(MountBlocker::rcloneMissing), !rclone);
    QCOMPARE(blockers.contains(MountBlocker::fuseMissing), !fuse);
    // Pins the text mountBlockerText gives, which the expected messages embed.
    QCOMPARE(mountBlockerText(MountBlocker::fuseMissing), QString("MountBlocker.fuseMissing"));
    if (message.isEmpty()) {
        return;
    }
    // The address is never reached: the blockers must stop the mount before any connection.
    const DriveCredentials site{"p1", "http://127.0.0.1:9/", "a.example", "tok"};
    // Both the single and the list form must fail with the same message, and must leave no mounted
    // set, no remembered pages and no configuration file.
    QCOMPARE(failureOf(service.mountSite(site)), message);
    QCOMPARE(failureOf(service.mountSites({site})), message);
    QVERIFY(service.mounted().isEmpty());
    QVERIFY(!world.env.settings().contains("drovi_desktop_mounted_pages"));
    QVERIFY(!QFile::exists(world.config()));
}

void TestDesktopMountService::emptyMountSitesDoesNothing() {
    MountWorld world;
    // Even with rclone unfindable, an empty set returns without failing, which shows the service
    // starts nothing for it.
    world.options.programDir = world.root.filePath("program");
    world.options.systemDirs.clear();
    world.options.searchPath.clear();
    world.install();
    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSites({}));
    QVERIFY(service.process() == nullptr);
    QVERIFY(!world.env.settings().contains("drovi_desktop_mounted_pages"));
    // The support folder is not even created.
    QVERIFY(!QDir(world.options.supportDir).exists());
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList());
    // Unmounting a site that is not mounted touches nothing either.
    awaitTask(service.unmountSite("nope"));
    QVERIFY(!world.env.settings().contains("drovi_desktop_mounted_pages"));
}

void TestDesktopMountService::obscureFailureKeepsTheSet() {
    MountWorld world;
    world.options.programDir = world.root.filePath("program");
    // Every obscure call fails in this stub, so the mount stops while the configuration is being
    // written.
    stubRclone(world.options.programDir, true);
    world.install();
    auto& service = DesktopMountService::instance();
    const DriveCredentials site{"p1", "http://127.0.0.1:9/", "a.example", "tok"};
    QCOMPARE(failureOf(service.mountSite(site)),
             QString("Bad state: rclone non ha potuto offuscare il token"));
    // A failure before rclone runs leaves the set as it was asked for and stores nothing.
    QCOMPARE(service.mounted(), QList<DriveCredentials>{site});
    QVERIFY(service.process() == nullptr);
    QVERIFY(!service.isMountedPage("p1"));
    QVERIFY(!service.localPathFor("p1"));
    QVERIFY(!world.env.settings().contains("drovi_desktop_mounted_pages"));
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList()); // nothing mounted
}

void TestDesktopMountService::mountWithoutLogGivesShortMessage() {
    MountWorld world;
    world.options.programDir = world.root.filePath("program");
    // The stub obscures through the real rclone, but its mount exits at once with status 1 and
    // writes no log, so the message only points at the log path.
    stubRclone(world.options.programDir, false);
    world.install();
    // A log and a remembered page left from an earlier run are planted, to show that the attempt
    // clears both.
    writeFile(world.log(), "left from an earlier run\n");
    world.env.settings().setStringList("drovi_desktop_mounted_pages", {"old"});
    auto& service = DesktopMountService::instance();
    const DriveCredentials site{"p1", "http://127.0.0.1:9/", "a.example", "tok"};
    QCOMPARE(failureOf(service.mountSite(site)),
             "Bad state: Il disco non si e` montato. Dettagli in " + world.log());
    QVERIFY(!QFile::exists(world.log())); // the old log went before the start
    QVERIFY(service.mounted().isEmpty());
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"), QStringList());
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList()); // nothing mounted
}

void TestDesktopMountService::twoSitesMountReadWriteAndUnmount() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer serverA("alpha.example", "token-alpha-Secret1");
    WebDavServer serverB("beta.example", "token-beta-Secret2");
    QVERIFY2(serverA.start(), qPrintable(serverA.errorString()));
    QVERIFY2(serverB.start(), qPrintable(serverB.errorString()));
    writeFile(serverA.filePath("index.html"), "<h1>alpha</h1>");
    writeFile(serverB.filePath("css/site.css"), "body{}");
    const DriveCredentials a = siteOf("page-a", serverA);
    const DriveCredentials b = siteOf("page-b", serverB);
    auto& service = DesktopMountService::instance();

    QElapsedTimer clock;
    clock.start();
    // The elapsed times are only logged, never checked.
    awaitTask(service.mountSite(a));
    qInfo("mount of one site came up in %lld ms", clock.elapsed());
    // The first of the three candidates, free in a fresh world.
    const QString folder = world.options.mountFolders[0];
    QCOMPARE(service.driveLetter(), folder);
    QVERIFY(service.isMountedPage("page-a"));
    // The site appears as a subfolder named after its user name, as the combine section's
    // upstreams name it.
    QCOMPARE(service.localPathFor("page-a"), folder + "/alpha.example");
    QCOMPARE(readFile(folder + "/alpha.example/index.html"), QByteArray("<h1>alpha</h1>"));

    clock.restart();
    // Adding b mounts the whole set again in one rclone, a first and b second.
    awaitTask(service.mountSite(b));
    qInfo("remount with two sites came up in %lld ms", clock.elapsed());
    QVERIFY(service.isMountedPage("page-a"));
    QVERIFY(service.isMountedPage("page-b"));
    QCOMPARE(service.driveLetter(), folder); // the old mount was gone before the choice
    QCOMPARE(readFile(folder + "/beta.example/css/site.css"), QByteArray("body{}"));
    QCOMPARE(readFile(folder + "/alpha.example/index.html"), QByteArray("<h1>alpha</h1>"));
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({"alpha.example", "beta.example"}));

    // The configuration, byte for byte, with tokens only in rclone's obscured form.
    const QStringList passes = passLines(world.config());
    // One pass line per site, in the order the sites were mounted.
    QCOMPARE(passes.size(), 2);
    QCOMPARE(reveal(passes[0]), a.token);
    QCOMPARE(reveal(passes[1]), b.token);
    // The whole file must match, sections and upstreams included, with the passes read back from
    // it.
    QCOMPARE(QString::fromUtf8(readFile(world.config())), expectedConfig({a, b}, passes));
    // Neither group nor others may read the configuration.
    QCOMPARE(QFileInfo(world.config()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());

    // The plain tokens are in no file and on no command line of the running rclone.
    const qint64 pid = service.process()->processId();
    // /proc cmdline separates arguments with NUL bytes and ends with one, so element 0 is the
    // program path and the last element is empty.
    const QList<QByteArray> cmdline =
        readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
    const QList<QByteArray> expectedArgs = {"mount",
                                            "quelta:",
                                            folder.toUtf8(),
                                            "--config",
                                            world.config().toUtf8(),
                                            "--vfs-cache-mode",
                                            "full",
                                            "--vfs-cache-max-age",
                                            "72h",
                                            "--vfs-cache-max-size",
                                            "2G",
                                            "--dir-cache-time",
                                            "30m",
                                            "--attr-timeout",
                                            "30s",
                                            "--links",
                                            "--volname",
                                            "Quelta Drovi",
                                            "--devname",
                                            "Quelta Drovi",
                                            "--log-file",
                                            world.log().toUtf8(),
                                            "--log-level",
                                            "NOTICE"};
    // Elements 1 to 24 are compared, skipping the program path; arguments after these 24, such as
    // --cache-dir, are checked in other cases.
    QCOMPARE(cmdline.mid(1, 24), expectedArgs);
    // Every file in the support folder is read, not only the three secret ones.
    for (const QString& file : QDir(world.options.supportDir).entryList(QDir::Files)) {
        const QByteArray bytes = readFile(world.options.supportDir + "/" + file);
        QVERIFY2(!bytes.contains(a.token.toUtf8()) && !bytes.contains(b.token.toUtf8()),
                 qPrintable(file));
    }
    // The settings file and the full command line are searched for the prefix that both tokens
    // share.
    QVERIFY(!readFile(world.env.settings().filePath()).contains("token-"));
    QVERIFY(!cmdline.join(' ').contains("token-"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()),
             QStringList({"page-a", "page-b"}));

    // A file written through the mount reaches the server.
    writeFile(folder + "/beta.example/new.txt", "written locally");
    // Polls up to 30 seconds, because the upload happens some time after the write has closed.
    QDeadlineTimer uploaded(30s);
    while (readFile(serverB.filePath("new.txt")) != "written locally" && !uploaded.hasExpired()) {
        awaitTask(QCoro::sleepFor(200ms));
    }
    QCOMPARE(readFile(serverB.filePath("new.txt")), QByteArray("written locally"));

    // Unmounting the first site renumbers the second as site0.
    awaitTask(service.unmountSite("page-a"));
    QVERIFY(!service.isMountedPage("page-a"));
    QVERIFY(service.isMountedPage("page-b"));
    QCOMPARE(service.localPathFor("page-a"), std::nullopt);
    // The remaining site is now site0 in a freshly written file, compared with its own new pass
    // lines.
    QCOMPARE(QString::fromUtf8(readFile(world.config())),
             expectedConfig({b}, passLines(world.config())));
    QCOMPARE(reveal(passLines(world.config()).value(0)), b.token);
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({"beta.example"}));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"page-b"}));
    // Exactly one rclone is tied to this configuration, so the one before did not linger beside
    // the new one.
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);

    // Unmounting all ends rclone and frees the folder.
    const qint64 last = service.process()->processId();
    awaitTask(service.unmountAll());
    QVERIFY(service.process() == nullptr);
    QVERIFY(!service.isMountedPage("page-b"));
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"), QStringList());
    QDeadlineTimer gone(15s);
    // Both the process and the mount may take a moment to go after unmountAll returns, so both are
    // polled for at most 15 seconds.
    while ((alive(last) || MountTable::mountedOn(folder)) && !gone.hasExpired()) {
        awaitTask(QCoro::sleepFor(100ms));
    }
    QVERIFY(!alive(last));
    QVERIFY(!MountTable::mountedOn(folder));
}

void TestDesktopMountService::remountKeepsPlaceOfReplacedSite() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer serverA("alpha.example", "first-token");
    WebDavServer serverB("beta.example", "second-token");
    QVERIFY(serverA.start());
    QVERIFY(serverB.start());
    auto& service = DesktopMountService::instance();
    // Mounted as one list, a first and b second, and remembered in that order.
    awaitTask(service.mountSites({siteOf("a", serverA), siteOf("b", serverB)}));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a", "b"}));

    // A new token for the first site: it keeps its place and its new token is used.
    serverA.stop();
    // The new server serves the same root folder under the new token, so the files on disk carry
    // over.
    WebDavServer rotated("alpha.example", "rotated-token", serverA.root());
    QVERIFY(rotated.start());
    writeFile(rotated.filePath("hello.txt"), "after rotation");
    // mountSite with a page id already in the set is expected to replace that entry in place, at
    // index 0, rather than append a third.
    awaitTask(service.mountSite(siteOf("a", rotated)));
    QCOMPARE(service.mounted().size(), 2);
    QCOMPARE(service.mounted()[0].pageId, QString("a"));
    QCOMPARE(service.mounted()[0].token, QString("rotated-token"));
    const QStringList passes = passLines(world.config());
    // The first pass line must reveal to the rotated token.
    QCOMPARE(reveal(passes.value(0)), QString("rotated-token"));
    QCOMPARE(QString::fromUtf8(readFile(world.config())),
             expectedConfig({siteOf("a", rotated), siteOf("b", serverB)}, passes));
    // Reading through the mount shows that the new server is the one being served.
    QCOMPARE(readFile(*service.localPathFor("a") + "/hello.txt"), QByteArray("after rotation"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a", "b"}));
}

void TestDesktopMountService::mountThatCannotComeUpDropsEverySite() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer serverA("alpha.example", "tok-a");
    QVERIFY(serverA.start());
    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSite(siteOf("a", serverA)));
    QVERIFY(service.isMountedPage("a"));

    // Every candidate lies under a plain file, so no mount folder can be made.
    writeFile(world.root.filePath("blocked"), "a file, not a folder");
    // The only candidate lies below a plain file, so it cannot be created; install applies the new
    // list.
    world.options.mountFolders = {world.root.filePath("blocked/Quelta Drovi")};
    world.install();
    WebDavServer serverB("beta.example", "tok-b");
    QVERIFY(serverB.start());
    // Site a, already up, is part of the new set, so the failure takes both sites down.
    const QString message = failureOf(service.mountSite(siteOf("b", serverB)));
    // The message is expected to hold the log's tail between a fixed opening and a closing that
    // names the log path.
    QVERIFY2(message.startsWith("Bad state: Il disco non si e` montato:\n\n"), qPrintable(message));
    QVERIFY2(message.endsWith("\n\n(log: " + world.log() + ")"), qPrintable(message));
    const QString tail = DesktopMountService::_logTail(world.log());
    QVERIFY(!tail.isEmpty());
    QVERIFY(message.contains(tail));
    // The log is expected to name the folder that rclone could not use.
    QVERIFY2(tail.contains("blocked/Quelta Drovi"), qPrintable(tail));
    // Nothing is left mounted, remembered or stored after the failure, not even site a, which was
    // up before.
    QVERIFY(service.mounted().isEmpty());
    QVERIFY(!service.isMountedPage("a"));
    QVERIFY(!service.isMountedPage("b"));
    QCOMPARE(service.localPathFor("a"), std::nullopt);
    QCOMPARE(service.driveLetter(), std::nullopt);
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"), QStringList());
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList()); // nothing mounted
}

void TestDesktopMountService::earlierMountIsNotMountedOver() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer server("alpha.example", "tok-a");
    QVERIFY(server.start());
    const QString first = world.options.mountFolders[0];

    // An rclone left running by an earlier run of the program still serves the first folder.
    QProcess obscure;
    // With "-", rclone obscure reads the token from standard input, so the token never appears on
    // a command line.
    obscure.start("rclone", {"obscure", "-"});
    obscure.write("tok-a\n");
    obscure.closeWriteChannel();
    QVERIFY(obscure.waitForFinished(10000));
    const QString earlierConfig = world.root.filePath("earlier.conf");
    // One webdav section and no combine section, mounted directly as site0: below.
    writeFile(earlierConfig, "[site0]\ntype = webdav\nurl = " + server.url().toUtf8() +
                                 "\nvendor = other\nuser = alpha.example\npass = " +
                                 obscure.readAllStandardOutput().trimmed() + "\n");
    QDir().mkpath(first);
    QProcess earlier;
    // Started outside the service, on the first candidate folder.
    earlier.start("rclone", {"mount", "site0:", first, "--config", earlierConfig});
    QDeadlineTimer up(15s);
    while (!MountTable::mountedOn(first) && !up.hasExpired()) {
        awaitTask(QCoro::sleepFor(100ms));
    }
    QVERIFY(MountTable::mountedOn(first));

    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSite(siteOf("a", server)));
    // The service must pass over the held folder and take the second candidate.
    QCOMPARE(service.driveLetter(), world.options.mountFolders[1]);
    QCOMPARE(service.localPathFor("a"), world.options.mountFolders[1] + "/alpha.example");
    QVERIFY(QFileInfo(world.options.mountFolders[1] + "/alpha.example").isDir());
    QVERIFY(MountTable::mountedOn(first)); // still served by the earlier rclone
    QVERIFY(earlier.state() == QProcess::Running);
    // This rclone belongs to the case, so the case ends it; the world's clearing still covers the
    // folder afterwards.
    earlier.terminate();
    QVERIFY(earlier.waitForFinished(10000));
}

void TestDesktopMountService::concurrentMountsTakeTurns() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer serverA("alpha.example", "tok-a");
    WebDavServer serverB("beta.example", "tok-b");
    QVERIFY(serverA.start());
    QVERIFY(serverB.start());
    auto& service = DesktopMountService::instance();

    // The highest number of rclone processes tied to the world's configuration seen at any 20 ms
    // tick of the timer.
    int most = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { most = std::max<int>(most, rcloneMountsOf(world.config()).size()); });
    watch.start(20);
    // All three calls are made before any is awaited, so the service receives them together and
    // must run them one after another.
    auto both = [&]() -> QCoro::Task<void> {
        auto first = service.mountSite(siteOf("a", serverA));
        auto second = service.mountSite(siteOf("b", serverB));
        // The last call asks for a alone, yet the end state holds both sites, with a first.
        auto restore = service.mountSites({siteOf("a", serverA)});
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(restore);
    };
    awaitTask(both());
    watch.stop();
    // At no tick did two rclone mounts of this configuration run side by side.
    QCOMPARE(most, 1);
    QCOMPARE(service.mounted().size(), 2);
    QCOMPARE(service.mounted()[0].pageId, QString("a"));
    QVERIFY(service.isMountedPage("a") && service.isMountedPage("b"));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QCOMPARE(QDir(*service.driveLetter()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({"alpha.example", "beta.example"}));
}

// Each row names a change that must end or replace the running rclone while a write is still
// pending.
void TestDesktopMountService::writesReachTheServerBeforeRcloneStops_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("unmount one of two") << "unmountSite";
    QTest::newRow("unmount the last site") << "unmountLast";
    QTest::newRow("unmount all") << "unmountAll";
    QTest::newRow("remount with another set") << "mountAnother";
}

void TestDesktopMountService::writesReachTheServerBeforeRcloneStops() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, change);
    MountWorld world;
    WebDavServer serverA("alpha.example", "tok-alpha");
    WebDavServer serverB("beta.example", "tok-beta");
    QVERIFY(serverA.start());
    QVERIFY(serverB.start());
    auto& service = DesktopMountService::instance();
    if (change == "unmountSite") {
        // Only the unmountSite row needs a second site, so that something stays mounted
        // afterwards.
        awaitTask(service.mountSites({siteOf("a", serverA), siteOf("b", serverB)}));
    } else {
        awaitTask(service.mountSite(siteOf("a", serverA)));
    }
    const qint64 first = service.process()->processId();
    // rclone runs on a cache of ours, not on its default one in the user's home.
    const QList<QByteArray> cmdline =
        readFile(QStringLiteral("/proc/%1/cmdline").arg(first)).split('\0');
    // --cache-dir lies past the 24 arguments checked in twoSitesMountReadWriteAndUnmount and must
    // name the cache folder inside the support folder.
    const qsizetype cacheFlag = cmdline.indexOf("--cache-dir");
    QVERIFY(cacheFlag > 24);
    QCOMPARE(cmdline.value(cacheFlag + 1), (world.options.supportDir + "/cache").toUtf8());

    // Written and closed through the mount; rclone holds it back a few seconds before upload.
    QByteArray bytes;
    // 20000 lines, each with a two-byte UTF-8 character and a CRLF ending, about 290 KB in all, so
    // a truncated or altered upload would show.
    for (int i = 0; i < 20000; ++i) {
        bytes += "line " + QByteArray::number(i) + " \xc3\xa9\r\n";
    }
    QVERIFY(writeFile(*service.localPathFor("a") + "/notes/written.txt", bytes));
    // Right after the write the server has nothing yet, which shows the upload is still pending
    // when the change below begins.
    QVERIFY(readFile(serverA.filePath("notes/written.txt")).isEmpty());

    if (change == "unmountSite") {
        awaitTask(service.unmountSite("a"));
        QVERIFY(service.isMountedPage("b"));
    } else if (change == "unmountLast") {
        awaitTask(service.unmountSite("a"));
    } else if (change == "unmountAll") {
        awaitTask(service.unmountAll());
    } else {
        awaitTask(service.mountSite(siteOf("b", serverB)));
        QVERIFY(service.isMountedPage("a") && service.isMountedPage("b"));
    }
    // On the server's disk at once, byte for byte, and the old rclone is gone.
    QCOMPARE(readFile(serverA.filePath("notes/written.txt")), bytes);
    // The old rclone must also end, within 15 seconds.
    QVERIFY(waitGone(first));
    // When nothing remains mounted, the secret files go but the cache folder stays; otherwise a
    // single new rclone runs with all three secret files present.
    if (change == "unmountLast" || change == "unmountAll") {
        QVERIFY(service.process() == nullptr);
        QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
        QVERIFY(QFileInfo(world.options.supportDir + "/cache").isDir());
    } else {
        QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
        QCOMPARE(secretFilesIn(world.options.supportDir),
                 QStringList({"rclone.conf", "remote-control.json", "remote-control.htpasswd"}));
    }
}

void TestDesktopMountService::uploadsThatCannotFinishKeepTheMount() {
    SKIP_WITHOUT_FUSE();
    MountWorld world(0.3);
    WebDavServer serverA("alpha.example", "tok-alpha");
    WebDavServer serverB("beta.example", "tok-beta");
    QVERIFY(serverA.start());
    QVERIFY(serverB.start());
    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSites({siteOf("a", serverA), siteOf("b", serverB)}));
    const qint64 pid = service.process()->processId();
    const QString root = serverA.root();

    // The server goes away, so a change written through the mount cannot leave the computer.
    QCOMPARE(QDir(*service.localPathFor("a")).entryList(QDir::Files), QStringList());
    serverA.stop();
    QVERIFY(writeFile(*service.localPathFor("a") + "/kept.txt", "only here so far"));
    // unmountAll is expected to refuse while the change has not reached the server, and to name
    // the site by its user name.
    const QString message = failureOf(service.unmountAll());
    QCOMPARE(message, QString("Bad state: Le modifiche di alpha.example sono ancora solo su "
                              "questo computer: il disco resta montato finche` non arrivano al "
                              "server"));
    // Nothing changed: the same rclone serves both sites, remembered as before.
    QVERIFY(alive(pid));
    QCOMPARE(service.process()->processId(), pid);
    QVERIFY(service.isMountedPage("a") && service.isMountedPage("b"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a", "b"}));
    QVERIFY(QFile::exists(world.config()));
    // Unmounting the other site is refused with the same message, since it too would end this
    // rclone.
    QCOMPARE(failureOf(service.unmountSite("b")), message);
    QVERIFY(service.isMountedPage("b"));
    QCOMPARE(readFile(*service.localPathFor("a") + "/kept.txt"), QByteArray("only here so far"));

    // Back on line (at a new address): the change gets there, and then the mount can end.
    WebDavServer back("alpha.example", "tok-alpha", root);
    QVERIFY(back.start());
    // remountWith gives page a the new address; the held change then reaches the new server, and
    // only after that can the mount end.
    awaitTask(service.remountWith(siteOf("a", back)));
    QCOMPARE(readFile(back.filePath("kept.txt")), QByteArray("only here so far"));
    awaitTask(service.unmountAll());
    QVERIFY(service.process() == nullptr);
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
}

void TestDesktopMountService::earlierRunsRcloneIsStoppedAndMountedAgain() {
    SKIP_WITHOUT_FUSE();
    MountedAlpha alpha;
    QVERIFY(alpha.mount());
    MountWorld& world = alpha.world;
    const WebDavServer& server = alpha.server;
    auto& service = DesktopMountService::instance();
    const qint64 earlier = service.process()->processId();
    const QString folder = *service.driveLetter();
    QVERIFY(
        writeFile(*service.localPathFor("a") + "/last words.txt", "written just before the end"));

    // The program ends without unmounting: its rclone keeps serving the folder.
    service._abandon();
    QVERIFY(!service.isMountedPage("a"));
    QVERIFY(alive(earlier));
    QVERIFY(MountTable::mountedOn(folder));

    // The next start stops it only once its upload is done, and mounts the remembered sites anew.
    awaitTask(service.stopEarlierMount());
    QVERIFY(waitGone(earlier));
    QVERIFY(!MountTable::mountedOn(folder));
    QCOMPARE(readFile(server.filePath("last words.txt")),
             QByteArray("written just before the end"));
    // The stopped rclone's secret files are gone as well.
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
    // The test environment's console records a notice that names the folder.
    QVERIFY(world.env.console.join('\n').contains("An earlier rclone still serves " + folder));

    // The remembered pages survive the stop, so the start-up can mount them again.
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a"}));
    awaitTask(service.mountSites({siteOf("a", server)}));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QCOMPARE(service.driveLetter(), folder);
    QCOMPARE(readFile(folder + "/alpha.example/last words.txt"),
             QByteArray("written just before the end"));

    // Without the start-up call, a mount still never runs beside the earlier rclone.
    const qint64 second = service.process()->processId();
    // A second abandon, this time followed straight by a mount, with no stopEarlierMount call.
    service._abandon();
    awaitTask(service.mountSites({siteOf("a", server)}));
    // The mount itself ended the abandoned rclone before starting its own.
    QVERIFY(waitGone(second));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QVERIFY(service.isMountedPage("a"));
}

void TestDesktopMountService::earlierRcloneThatCannotFinishBlocksNewMounts() {
    SKIP_WITHOUT_FUSE();
    MountWorld world(0.3);
    WebDavServer server("alpha.example", "tok-alpha");
    QVERIFY(server.start());
    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSite(siteOf("a", server)));
    QCOMPARE(QDir(*service.localPathFor("a")).entryList(QDir::Files), QStringList());
    // With the server gone, stuck.txt cannot be uploaded.
    server.stop();
    QVERIFY(writeFile(*service.localPathFor("a") + "/stuck.txt", "cannot leave yet"));
    const qint64 earlier = service.process()->processId();
    service._abandon();

    const QString stuck = "Bad state: Le modifiche di alpha.example sono ancora solo su questo "
                          "computer: il disco resta montato finche` non arrivano al server";
    // stopEarlierMount refuses with the same message that an unmount gives when uploads cannot
    // finish.
    QCOMPARE(failureOf(service.stopEarlierMount()), stuck);
    // The restore that follows does not start a second rclone on the same cache.
    WebDavServer other("beta.example", "tok-beta");
    QVERIFY(other.start());
    QCOMPARE(failureOf(service.mountSites({siteOf("b", other)})), stuck);
    // The earlier rclone runs on untouched, and the service holds no process and counts no site.
    QVERIFY(alive(earlier));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QVERIFY(service.process() == nullptr);
    QVERIFY(!service.isMountedPage("b"));
    // Its configuration stays while it still serves the folder.
    QVERIFY(QFile::exists(world.config()));
}

void TestDesktopMountService::programEndedWhileMountedIsMountedAgain() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer server("alpha.example", "tok-alpha");
    QVERIFY(server.start());
    const QString settings = world.root.filePath("program-settings.json");
    const QString folder = world.options.mountFolders[0];
    QProcess program;
    // A helper program mounts the site with the given settings file, support folder and mount
    // folder, and then exits without unmounting; QUELTA_BINARY_DIR comes from the build.
    program.start(QUELTA_BINARY_DIR "/tests/mount_and_exit",
                  {settings, world.options.supportDir, folder, server.url(), server.user()});
    QVERIFY(program.waitForStarted(10000));
    // The password goes to the helper through standard input, not on its command line.
    program.write(server.password().toUtf8() + "\n");
    program.closeWriteChannel();
    QVERIFY(program.waitForFinished(60000));
    // If the helper fails, its standard error becomes the failure message.
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    // The program is gone; its rclone is not.
    const QList<qint64> earlier = rcloneMountsOf(world.config());
    QCOMPARE(earlier.size(), 1);
    QVERIFY(MountTable::mountedOn(folder));

    // The next start: the same settings and support folder, a fresh service state.
    Registry::instance().setSettings(std::make_unique<SettingsStore>(settings));
    auto& service = DesktopMountService::instance();
    awaitTask(service.stopEarlierMount());
    // The helper's rclone is the only one tied to the configuration, and it must end once its
    // pending upload is done.
    QVERIFY(waitGone(earlier[0]));
    QCOMPARE(readFile(server.filePath("last words.txt")),
             QByteArray("written just before the end"));
    const QStringList remembered = awaitTask(DesktopMountService::rememberedPageIds());
    QCOMPARE(remembered, QStringList({"a"}));
    // The remembered page id is mounted again against the same server and folder.
    awaitTask(service.mountSites({siteOf(remembered[0], server)}));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QCOMPARE(service.driveLetter(), folder);
    QCOMPARE(readFile(folder + "/alpha.example/last words.txt"),
             QByteArray("written just before the end"));
}

void TestDesktopMountService::staleSupportFilesAreRemovedAtStart() {
    MountWorld world;
    // A run that crashed while mounted left its files; its rclone is long gone.
    const RcloneControl gone = RcloneControl::create(world.options.mountFolders[0]);
    QDir().mkpath(world.options.supportDir);
    QVERIFY(gone.save(world.options.supportDir + "/remote-control.json"));
    QVERIFY(gone.saveHtpasswd(world.options.supportDir + "/remote-control.htpasswd"));
    // A configuration and a log are planted too; the log holds no secret and must survive.
    writeFile(world.config(), "[site0]\ntype = webdav\nuser = a.example\npass = x\n");
    writeFile(world.log(), "kept: no secret in it\n");
    // With no earlier rclone alive, stopEarlierMount only removes the three secret files and
    // starts nothing.
    awaitTask(DesktopMountService::instance().stopEarlierMount());
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
    QVERIFY(QFile::exists(world.log()));
    QVERIFY(DesktopMountService::instance().process() == nullptr);
    // A damaged record is no reason to fail either.
    writeFile(world.options.supportDir + "/remote-control.json", "{not json");
    awaitTask(DesktopMountService::instance().stopEarlierMount());
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
}

void TestDesktopMountService::remoteControlWantsItsKey() {
    SKIP_WITHOUT_FUSE();
    MountedAlpha alpha;
    QVERIFY(alpha.mount());
    const MountWorld& world = alpha.world;
    auto& service = DesktopMountService::instance();
    // The record the service saved is loaded back, and it must name the mount folder as its
    // target.
    const std::optional<RcloneControl> saved =
        RcloneControl::load(world.options.supportDir + "/remote-control.json");
    QVERIFY(saved);
    QCOMPARE(saved->target, *service.driveLetter());
    // Group and others may not read the record.
    QCOMPARE(QFileInfo(world.options.supportDir + "/remote-control.json").permissions() &
                 (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    // A remote-control call with the saved key reaches rclone and returns its pid; the call waits
    // at most 5 seconds.
    const auto pid = awaitTask(saved->call("core/pid", {}, 5s));
    QVERIFY(pid);
    QCOMPARE(pid->value("pid").toInteger(), service.process()->processId());
    // A copy of the record with a wrong key must be turned away.
    RcloneControl stranger = *saved;
    stranger.key = "guessed";
    QVERIFY(!awaitTask(stranger.call("core/pid", {}, 5s)));
    // The key reaches rclone only as a hash, and never on its command line.
    const QByteArray cmdline =
        readFile(QStringLiteral("/proc/%1/cmdline").arg(service.process()->processId()));
    QVERIFY(!cmdline.contains(saved->key.toUtf8()));
    // Only the loopback address and the saved port appear on the command line.
    QVERIFY(cmdline.contains("127.0.0.1:" + QByteArray::number(saved->port)));
    QVERIFY(!readFile(world.options.supportDir + "/remote-control.htpasswd")
                 .contains(saved->key.toUtf8()));
}

void TestDesktopMountService::everyTargetTakenFailsTheMount() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    // Only two candidates, both held by foreign mounts below.
    world.options.mountFolders = {world.root.filePath("held 1"), world.root.filePath("held 2")};
    world.install();
    // Copied into extraMounts, so the world's clearing covers these folders even after the
    // candidate list changes.
    world.extraMounts = world.options.mountFolders;
    ForeignMount one(world.options.mountFolders[0]);
    ForeignMount two(world.options.mountFolders[1]);
    QVERIFY(one.up() && two.up());
    WebDavServer server("alpha.example", "tok-alpha");
    QVERIFY(server.start());
    auto& service = DesktopMountService::instance();
    // The expected message says that every place for the mount is taken.
    QCOMPARE(failureOf(service.mountSite(siteOf("a", server))),
             QString("Bad state: Non si puo` montare: ogni posto per il disco e` gia` occupato "
                     "da un altro disco"));
    QVERIFY(!service.isMountedPage("a"));
    QCOMPARE(service.localPathFor("a"), std::nullopt);
    QVERIFY(service.process() == nullptr);
    QCOMPARE(rcloneMountsOf(world.config()).size(), 0);
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
    // The failed attempt left both foreign mounts and their rclone processes running.
    QVERIFY(one.running() && two.running() && one.up() && two.up());

    // With one of them free again, the mount takes that one and reports it as ours.
    world.options.mountFolders.append(world.root.filePath("free"));
    world.install();
    // The new third candidate is free, and it is the one chosen.
    awaitTask(service.mountSite(siteOf("a", server)));
    QCOMPARE(service.driveLetter(), world.root.filePath("free"));
}

void TestDesktopMountService::forgetPathShowsAnInAppWrite() {
    SKIP_WITHOUT_FUSE();
    MountedAlpha alpha;
    const WebDavServer& server = alpha.server;
    auto& service = DesktopMountService::instance();
    // Not mounted: nothing to forget, and no failure.
    awaitTask(service.forgetPath("a", "/css/site.css"));
    QVERIFY(alpha.mount());
    // Written on the server's disk after mounting, then read once through the mount so that it
    // enters the mount's cache.
    writeFile(server.filePath("css/site.css"), "body{color:red}");
    const QString local = *service.localPathFor("a");
    QCOMPARE(readFile(local + "/css/site.css"), QByteArray("body{color:red}"));
    QCOMPARE(QDir(local + "/css").entryList(QDir::Files), QStringList({"site.css"}));

    // The editor's save goes to the server through the drive client, not through the mount.
    WebDAVService::resetInstance();
    auto& drive = WebDAVService::instance();
    QVERIFY(awaitTask(drive.connect(server.url(), server.user(), server.password(), "A", "a")));
    awaitTask(drive.uploadFile("/css/", "site.css", "body{color:green;margin:0}"));
    // print.css is new on the server and is not yet listed in the mount.
    awaitTask(drive.uploadFile("/css/", "print.css", "@media print{}"));
    QCOMPARE(readFile(server.filePath("css/site.css")), QByteArray("body{color:green;margin:0}"));
    // The mount still shows what it read before.
    QCOMPARE(readFile(local + "/css/site.css"), QByteArray("body{color:red}"));
    QCOMPARE(QDir(local + "/css").entryList(QDir::Files), QStringList({"site.css"}));

    // Forgetting one file path refreshes both the file and its folder's listing, so print.css
    // shows up too.
    awaitTask(service.forgetPath("a", "/css/site.css"));
    QCOMPARE(readFile(local + "/css/site.css"), QByteArray("body{color:green;margin:0}"));
    QCOMPARE(QDir(local + "/css").entryList(QDir::Files), QStringList({"print.css", "site.css"}));

    // A new folder at the top, named as the drive client names it.
    awaitTask(drive.createFolder("/", "img"));
    // A folder path ends with a slash.
    awaitTask(service.forgetPath("a", "/img/"));
    QVERIFY(QFileInfo(local + "/img").isDir());
    // A page id that is not mounted is ignored without failure.
    awaitTask(service.forgetPath("other", "/img/"));
    WebDAVService::resetInstance();
}

void TestDesktopMountService::everyInAppSaveShowsInTheMount() {
    SKIP_WITHOUT_FUSE();
    CachedCss css;
    QVERIFY(css.start());
    auto& service = DesktopMountService::instance();
    const QString& mounted = css.mounted;
    const QString& onServer = css.onServer;

    // The mount tells a changed file from its cached copy by the size alone: saves of the same
    // size in a row, back to the first content, then another size, then that size again.
    const QList<QByteArray> saves = {"body{color:tan}", "body{color:olv}", "body{color:red}",
                                     "body{color:green;margin:0}", "body{color:green;margin:1}"};
    // Each save goes to the server through the drive client. forgetPath is then given the saved
    // bytes, and both the mount and the server must show them right afterwards.
    for (const QByteArray& bytes : saves) {
        awaitTask(saveInApp(bytes));
        awaitTask(service.forgetPath("a", "/css/site.css", bytes));
        QCOMPARE(readFile(mounted), bytes);
        QCOMPARE(readFile(onServer), bytes);
    }
    // Whatever the mount wrote on its way reaches the server as the last save, byte for byte.
    awaitTask(service.unmountAll());
    QCOMPARE(readFile(onServer), saves.last());
    // No file is left at check/copy in the support folder after the unmount.
    QVERIFY(!QFileInfo::exists(css.alpha.world.options.supportDir + "/check/copy"));
}

void TestDesktopMountService::quickSavesReachTheServerInOrder() {
    SKIP_WITHOUT_FUSE();
    CachedCss css;
    QVERIFY(css.start());
    auto& service = DesktopMountService::instance();
    const QString& mounted = css.mounted;
    const QString& onServer = css.onServer;

    // As the drive browser does: the mount is told without waiting, and the next save comes
    // while the mount's own copy of the one before is still on its way to the server.
    const QList<QByteArray> saves = {"body{color:tan}", "body{color:olv}", "body{color:ink}"};
    // The forgetPath tasks are kept and awaited only at the end, so later saves overlap the
    // earlier ones.
    std::vector<QCoro::Task<void>> told;
    for (const QByteArray& bytes : saves) {
        awaitTask(saveInApp(bytes));
        told.push_back(service.forgetPath("a", "/css/site.css", bytes));
        // Retries for up to 20 seconds, until the mount shows this save.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(mounted), bytes, 20000);
    }
    for (QCoro::Task<void>& task : told) {
        awaitTask(std::move(task));
    }
    // Once every task has ended and the mount is gone, the server must hold the last save.
    awaitTask(service.unmountAll());
    QCOMPARE(readFile(onServer), saves.last());
}

// Each row puts a later change in a different place, between the in-app save and the forgetPath
// call.
void TestDesktopMountService::catchingUpLeavesAnotherChange_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("through the mount, not uploaded yet") << "mount";
    QTest::newRow("through the mount, already on the server") << "mount, uploaded";
    QTest::newRow("on the server, by another client") << "server";
}

void TestDesktopMountService::catchingUpLeavesAnotherChange() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, where);
    CachedCss css;
    QVERIFY(css.start());
    auto& service = DesktopMountService::instance();
    const QString& mounted = css.mounted;
    const QString& onServer = css.onServer;

    // Someone else changes the file after the in-app save, before the mount is told of it.
    awaitTask(saveInApp("body{color:tan}"));
    const QByteArray other = "body{color:ink}";
    if (where == "server") {
        QVERIFY(writeFile(onServer, other));
    } else {
        QVERIFY(writeFile(mounted, other));
        if (where == "mount, uploaded") {
            // Waits up to 30 seconds for the mount's own upload to reach the server.
            QVERIFY(waitForContent(onServer, other));
        }
    }
    // forgetPath is given the in-app bytes, which no longer match what the file holds; the later
    // change must win.
    awaitTask(service.forgetPath("a", "/css/site.css", QByteArray("body{color:tan}")));
    // In the server row the mount's view is not checked.
    if (where != "server") {
        QCOMPARE(readFile(mounted), other);
    }
    awaitTask(service.unmountAll());
    // In every row the server ends with the later change, not the in-app save.
    QCOMPARE(readFile(onServer), other);
}

void TestDesktopMountService::remountWithCarriesWritesAcrossARotation() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer server("alpha.example", "old-token");
    WebDavServer other("beta.example", "tok-beta");
    QVERIFY(server.start());
    QVERIFY(other.start());
    auto& service = DesktopMountService::instance();
    // Not mounted: nothing happens.
    awaitTask(service.remountWith(siteOf("a", server)));
    QVERIFY(service.process() == nullptr);
    // No configuration file is written either.
    QVERIFY(!QFile::exists(world.config()));

    awaitTask(service.mountSites({siteOf("a", server), siteOf("b", other)}));
    // A pending change made under the old credentials.
    QVERIFY(writeFile(*service.localPathFor("a") + "/before.txt", "written before the rotation"));
    // The new token stops the old one at once, before rclone had the chance to upload.
    const QString root = server.root();
    server.stop();
    WebDavServer rotated("alpha.example", "new-token", root);
    QVERIFY(rotated.start());
    // The pid of the rclone that runs on the old token.
    const qint64 old = service.process()->processId();
    awaitTask(service.remountWith(siteOf("a", rotated)));
    // remountWith ends that rclone, and the pending file still reaches the rotated server.
    QVERIFY(waitGone(old));
    QCOMPARE(readFile(rotated.filePath("before.txt")), QByteArray("written before the rotation"));
    // Page a keeps index 0 with the new token, and b stays second.
    QCOMPARE(service.mounted()[0].token, QString("new-token"));
    QCOMPARE(service.mounted()[1].pageId, QString("b"));
    QCOMPARE(reveal(passLines(world.config()).value(0)), QString("new-token"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a", "b"}));

    QVERIFY(writeFile(*service.localPathFor("a") + "/after.txt", "written after the rotation"));
    // Writes made after the rotation reach the new server too, through a single rclone.
    QVERIFY(waitForContent(rotated.filePath("after.txt"), "written after the rotation"));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
}

// Runs the cases with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestDesktopMountService)
#include "tst_desktop_mount_service.moc"

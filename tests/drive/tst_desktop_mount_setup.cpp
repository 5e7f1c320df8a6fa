/*
 * Drives the desktop mount service through its public calls, on a real rclone and local WebDAV
 * servers or on a stub, and checks what each call leaves behind. Each test builds a MountWorld,
 * adjusts its options and calls install before it takes the DesktopMountService singleton, then
 * waits on the coroutine calls with awaitTask. Failures are read as text with failureOf. Results
 * are checked in the stored page list setting, the generated config, the support folder, the mount
 * table and /proc. The stub script and ForeignMount set up the cases where rclone fails or a
 * folder is already held, and tests that need a live mount start with SKIP_WITHOUT_FUSE.
 */
#include "core/app_error.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "drive/desktop_mount_service.h"
#include "drive/mount/drive_relay.h"
#include "drive/mount/rclone_control.h"
#include "drive/mount/rclone_mount.h"
#include "drive/webdav_service.h"
#include "platform/linux/linux_mount_tools.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/test_files.h"
#include "support/tracked_temp_dir.h"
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
#include <QTimer>
#include <algorithm>

// Mounting: what blocks it, the configuration and command line it runs with, the folder it
// takes, and mounts that cannot come up.

using namespace std::chrono_literals;
using MountTable::alive;
using MountTable::rcloneMountsOf;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// Writes a program that stands in for rclone where the real one cannot show a failure: it
// obscures through the real rclone unless told to fail, and its mount ends at once.
QString stubRclone(const QString& dir, bool obscureFails) {
    // The script is named rclone and placed in the given folder; callers pass
    // world.options.programDir, so the service picks up this file as its rclone.
    const QString path = dir + "/rclone";
    QByteArray script = "#!/bin/sh\n";
    if (obscureFails) {
        // With obscureFails set, any obscure call exits with status 3 before the line that hands
        // it to the real rclone, so the obscure step fails.
        script += "[ \"$1\" = obscure ] && exit 3\n";
    }
    // Every other subcommand, mount included, exits 1 at once and writes nothing, so no mount and
    // no log ever appear.
    script += "[ \"$1\" = obscure ] && exec /usr/bin/rclone \"$@\"\nexit 1\n";
    writeFile(path, script);
    // Owner read, write and execute only; without the execute bit the service could not run the
    // script at all.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// An rclone mount of a plain local folder, that something other than the program holds.
class ForeignMount {
public:
    // Mounts a fresh temporary folder with an empty config, so no remote is needed. It polls the
    // mount table every 100 ms for up to 15 s and does not fail on timeout; callers check up()
    // themselves.
    explicit ForeignMount(const QString& target) : _target(target) {
        QDir().mkpath(target);
        _process.start("rclone", {"mount", _source.path(), target, "--config", "/dev/null"});
        QDeadlineTimer up(15s);
        while (!MountTable::mountedOn(target) && !up.hasExpired()) {
            awaitTask(QCoro::sleepFor(100ms));
        }
    }
    // Asks rclone to stop, waits 10 s, then kills it and waits 5 s more. Any FUSE mount still on
    // the target is then detached lazily so it does not outlive the test.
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
    // Declared before _process, so it is built before the constructor body reads _source.path(),
    // and destroyed only after the process is gone.
    TrackedTempDir _source;
    QProcess _process;
};

} // namespace

class TestDesktopMountSetup : public QObject {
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
    void everyTargetTakenFailsTheMount();
};

// Each row gives log bytes and the text logTail must return. The rows cover keeping only the last
// twelve lines, turning CRLF and bare CR into LF, dropping the final line ending, decoding UTF-8,
// and empty input.
void TestDesktopMountSetup::logTail_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("expected");
    QByteArray thirty;
    QStringList last12;
    for (int i = 1; i <= 30; ++i) {
        thirty += "line " + QByteArray::number(i) + "\n";
        // Only i from 19 to 30 is kept: twelve lines, the tail expected from a thirty-line log.
        if (i > 18) {
            last12.append(QStringLiteral("line %1").arg(i));
        }
    }
    QTest::newRow("thirty lines") << thirty << last12.join('\n');
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\nc\r\n") << "a\nb\nc";
    QTest::newRow("bare cr") << QByteArray("a\rb\rc") << "a\nb\nc";
    // A CRLF pair counts as one ending, so the only blank line comes from the lone LF: a, empty,
    // b, c.
    QTest::newRow("mixed endings") << QByteArray("a\r\n\nb\rc\n") << "a\n\nb\nc";
    QTest::newRow("fewer than twelve, no final ending") << QByteArray("x\ny") << "x\ny";
    // The two bytes after caf are the UTF-8 form of the é in the expected text, so the tail must
    // be decoded as UTF-8 and not as Latin-1.
    QTest::newRow("utf-8") << QByteArray("Fatal error: caf\xc3\xa9\n") << "Fatal error: café";
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestDesktopMountSetup::logTail() {
    QFETCH(QByteArray, log);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    writeFile(dir.filePath("drive.log"), log);
    QCOMPARE(RcloneMount::logTail(dir.filePath("drive.log")), expected);
    // A log file that does not exist gives an empty string, not an error.
    QCOMPARE(RcloneMount::logTail(dir.filePath("missing.log")), QString());
}

// The message is the full failure text. Missing blockers are joined with a comma, rclone first,
// and an empty message means mounting is not tried.
void TestDesktopMountSetup::blockersGuardMounting_data() {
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

void TestDesktopMountSetup::blockersGuardMounting() {
    QFETCH(bool, rclone);
    QFETCH(bool, fuse);
    QFETCH(QString, message);
    MountWorld world;
    if (!rclone) {
        // The program folder is never created, the system folders are cleared and the search path
        // holds only a bin folder, so no place named in the options holds an rclone.
        world.options.programDir = world.root.filePath("program");
        world.options.systemDirs.clear();
        // A search path with the FUSE helper and no rclone.
        QDir().mkpath(world.root.filePath("bin"));
        // The link to the real fusermount3 keeps the FUSE helper on the search path, so only
        // rclone is missing in the rclone-only row.
        QFile::link(QStandardPaths::findExecutable("fusermount3"),
                    world.root.filePath("bin/fusermount3"));
        world.options.searchPath = world.root.filePath("bin");
    }
    if (!fuse) {
        // Points the FUSE device at a path that is never created.
        world.options.fuseDevice = world.root.filePath("no-fuse");
    }
    // install applies the options changed above; the service reads them only after this call.
    world.install();
    auto& service = DesktopMountService::instance();
    const QList<MountBlocker> blockers = awaitTask(service.blockers());
    QCOMPARE(blockers.contains(MountBlocker::rcloneMissing), !rclone);
    QCOMPARE(blockers.contains(MountBlocker::fuseMissing), !fuse);
    QCOMPARE(mountBlockerText(MountBlocker::fuseMissing), QString("MountBlocker.fuseMissing"));
    if (message.isEmpty()) {
        return;
    }
    // This address is never contacted: the blockers stop both mount calls first.
    const DriveCredentials site{"p1", "http://127.0.0.1:9/", "a.example", "tok"};
    QCOMPARE(failureOf(service.mountSite(site)), message);
    // The list form must fail with the same text as the single-site form.
    QCOMPARE(failureOf(service.mountSites({site})), message);
    QVERIFY(service.mounted().isEmpty());
    QVERIFY(!world.env.settings().contains("drovi_desktop_mounted_pages"));
    // A blocked mount writes no rclone config.
    QVERIFY(!QFile::exists(world.config()));
}

void TestDesktopMountSetup::emptyMountSitesDoesNothing() {
    MountWorld world;
    world.options.programDir = world.root.filePath("program");
    world.options.systemDirs.clear();
    world.options.searchPath.clear();
    world.install();
    auto& service = DesktopMountService::instance();
    // Succeeds even though no rclone can be found, so an empty list does not trip the blocker
    // check.
    awaitTask(service.mountSites({}));
    QVERIFY(service.process() == nullptr);
    QVERIFY(!world.env.settings().contains("drovi_desktop_mounted_pages"));
    // Not even the support folder is created for an empty set.
    QVERIFY(!QDir(world.options.supportDir).exists());
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList());
    // Unmounting a site that is not mounted touches nothing either.
    awaitTask(service.unmountSite("nope"));
    QVERIFY(!world.env.settings().contains("drovi_desktop_mounted_pages"));
}

void TestDesktopMountSetup::obscureFailureKeepsTheSet() {
    MountWorld world;
    world.options.programDir = world.root.filePath("program");
    stubRclone(world.options.programDir, true);
    world.install();
    auto& service = DesktopMountService::instance();
    const DriveCredentials site{"p1", "http://127.0.0.1:9/", "a.example", "tok"};
    // The stub fails the obscure step, so the token is never turned into config form.
    QCOMPARE(failureOf(service.mountSite(site)),
             QString("Bad state: rclone non ha potuto offuscare il token"));
    // A failure before rclone runs leaves the set as it was asked for and stores nothing.
    QCOMPARE(service.mounted(), QList<DriveCredentials>{site});
    QVERIFY(service.process() == nullptr);
    QVERIFY(!service.isMountedPage("p1"));
    // No local path, because the site was only requested and never came up.
    QVERIFY(!service.localPathFor("p1"));
    QVERIFY(!world.env.settings().contains("drovi_desktop_mounted_pages"));
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList()); // nothing mounted
}

void TestDesktopMountSetup::mountWithoutLogGivesShortMessage() {
    MountWorld world;
    world.options.programDir = world.root.filePath("program");
    stubRclone(world.options.programDir, false);
    world.install();
    // A stale log from an earlier run, written so the test can check it is removed before rclone
    // starts.
    writeFile(world.log(), "left from an earlier run\n");
    // A stored page list that must be cleared once the mount fails.
    world.env.settings().setStringList("drovi_desktop_mounted_pages", {"old"});
    auto& service = DesktopMountService::instance();
    const DriveCredentials site{"p1", "http://127.0.0.1:9/", "a.example", "tok"};
    // With no log written by the stub mount, the message only points to the log path instead of
    // quoting a tail.
    QCOMPARE(failureOf(service.mountSite(site)),
             "Bad state: Il disco non si e` montato. Dettagli in " + world.log());
    QVERIFY(!QFile::exists(world.log())); // the old log went before the start
    QVERIFY(service.mounted().isEmpty());
    // The stored list is emptied, not left as the earlier value.
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"), QStringList());
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList()); // nothing mounted
}

void TestDesktopMountSetup::twoSitesMountReadWriteAndUnmount() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    // Both tokens contain the text token-, so the later searches for token- catch a leak of either
    // one.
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
    awaitTask(service.mountSite(a));
    qInfo("mount of one site came up in %lld ms", clock.elapsed());
    // With no other mount in the way, the first candidate folder is used.
    const QString folder = world.options.mountFolders[0];
    QCOMPARE(service.driveLetter(), folder);
    QVERIFY(service.isMountedPage("page-a"));
    // Each site shows up as a subfolder named after its server.
    QCOMPARE(service.localPathFor("page-a"), folder + "/alpha.example");
    QCOMPARE(readFile(folder + "/alpha.example/index.html"), QByteArray("<h1>alpha</h1>"));

    clock.restart();
    // Adding a second site remounts the whole set under one rclone rather than starting another.
    awaitTask(service.mountSite(b));
    qInfo("remount with two sites came up in %lld ms", clock.elapsed());
    QVERIFY(service.isMountedPage("page-a"));
    QVERIFY(service.isMountedPage("page-b"));
    QCOMPARE(service.driveLetter(), folder); // the old mount was gone before the choice
    QCOMPARE(readFile(folder + "/beta.example/css/site.css"), QByteArray("body{}"));
    QCOMPARE(readFile(folder + "/alpha.example/index.html"), QByteArray("<h1>alpha</h1>"));
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({"alpha.example", "beta.example"}));

    // The configuration, byte for byte: each site on the relay with a key of the relay's own,
    // in rclone's obscured form; the tokens are in no form in it.
    const QStringList passes = passLines(world.config());
    // One pass line per site.
    QCOMPARE(passes.size(), 2);
    // Revealed, the passwords differ from the tokens: rclone is given the relay's keys, not the
    // site tokens.
    QVERIFY(reveal(passes[0]) != a.token && reveal(passes[1]) != b.token);
    // Each site gets a key of its own.
    QVERIFY(reveal(passes[0]) != reveal(passes[1]));
    QCOMPARE(QString::fromUtf8(readFile(world.config())),
             expectedConfig(world.options.supportDir, {a, b}, passes));
    // Neither group nor others may read the config.
    QCOMPARE(QFileInfo(world.config()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());

    // The plain tokens are in no file and on no command line of the running rclone.
    const qint64 pid = service.process()->processId();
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
                                            "10s",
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
    // Skips the program path and compares the 24 arguments that follow.
    QCOMPARE(cmdline.mid(1, 24), expectedArgs);
    // Every plain file in the support folder is searched for either token.
    for (const QString& file : QDir(world.options.supportDir).entryList(QDir::Files)) {
        const QByteArray bytes = readFile(world.options.supportDir + "/" + file);
        QVERIFY2(!bytes.contains(a.token.toUtf8()) && !bytes.contains(b.token.toUtf8()),
                 qPrintable(file));
    }
    // The settings file holds no token either.
    QVERIFY(!readFile(world.env.settings().filePath()).contains("token-"));
    QVERIFY(!cmdline.join(' ').contains("token-"));
    // Nor on the relay's, which alone holds them; its record is the user's alone.
    const QString relayRecord = world.options.supportDir + "/relay.json";
    // The relay's record is loaded from relay.json and gives its pid.
    const std::optional<DriveRelay::Record> relay = DriveRelay::Record::load(relayRecord);
    QVERIFY(relay);
    // The pid's first argument is the relay program's absolute path, which proves the record
    // points at the relay and not some other process.
    QCOMPARE(readFile(QStringLiteral("/proc/%1/cmdline").arg(relay->pid)).split('\0').value(0),
             QFileInfo(world.options.relayProgram).absoluteFilePath().toUtf8());
    QVERIFY(!readFile(QStringLiteral("/proc/%1/cmdline").arg(relay->pid)).contains("token-"));
    // Owner and user read and write are masked out, so any group, other or execute bit left makes
    // the test fail.
    QCOMPARE(QFileInfo(relayRecord).permissions() &
                 ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    // Remembered ids follow the order in which the sites were mounted.
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()),
             QStringList({"page-a", "page-b"}));

    // A file written through the mount reaches the server.
    writeFile(folder + "/beta.example/new.txt", "written locally");
    // The written file reaches the server only some time after the local write returns, so the
    // server copy is polled every 200 ms for up to 30 s.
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
    // The pass lines are read again from the rewritten config, so the comparison does not depend
    // on whether keys were kept.
    QCOMPARE(QString::fromUtf8(readFile(world.config())),
             expectedConfig(world.options.supportDir, {b}, passLines(world.config())));
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({"beta.example"}));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"page-b"}));
    // After the remount there is still exactly one rclone mount using this config.
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);

    // Unmounting all ends rclone and frees the folder.
    const qint64 last = service.process()->processId();
    awaitTask(service.unmountAll());
    QVERIFY(service.process() == nullptr);
    QVERIFY(!service.isMountedPage("page-b"));
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"), QStringList());
    // rclone exit and the folder's release can lag behind unmountAll, so both are polled for up to
    // 15 s.
    QDeadlineTimer gone(15s);
    while ((alive(last) || MountTable::mountedOn(folder)) && !gone.hasExpired()) {
        awaitTask(QCoro::sleepFor(100ms));
    }
    QVERIFY(!alive(last));
    QVERIFY(!MountTable::mountedOn(folder));
}

void TestDesktopMountSetup::remountKeepsPlaceOfReplacedSite() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer serverA("alpha.example", "first-token");
    WebDavServer serverB("beta.example", "second-token");
    QVERIFY(serverA.start());
    QVERIFY(serverB.start());
    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSites({siteOf("a", serverA), siteOf("b", serverB)}));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a", "b"}));

    // A new token for the first site: it keeps its place and its new token is used.
    serverA.stop();
    // Serves the same folder under the same name, so only the token differs from the stopped
    // server.
    WebDavServer rotated("alpha.example", "rotated-token", serverA.root());
    QVERIFY(rotated.start());
    writeFile(rotated.filePath("hello.txt"), "after rotation");
    // Mounting a page id already in the set replaces its entry at the same index instead of adding
    // it at the end.
    awaitTask(service.mountSite(siteOf("a", rotated)));
    QCOMPARE(service.mounted().size(), 2);
    QCOMPARE(service.mounted()[0].pageId, QString("a"));
    QCOMPARE(service.mounted()[0].token, QString("rotated-token"));
    const QStringList passes = passLines(world.config());
    QCOMPARE(QString::fromUtf8(readFile(world.config())),
             expectedConfig(world.options.supportDir, {siteOf("a", rotated), siteOf("b", serverB)},
                            passes));
    // The old server is stopped, so reading this file proves rclone now uses the rotated token.
    QCOMPARE(readFile(*service.localPathFor("a") + "/hello.txt"), QByteArray("after rotation"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a", "b"}));
}

void TestDesktopMountSetup::mountThatCannotComeUpDropsEverySite() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer serverA("alpha.example", "tok-a");
    QVERIFY(serverA.start());
    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSite(siteOf("a", serverA)));
    QVERIFY(service.isMountedPage("a"));

    // Every candidate lies under a plain file, so no mount folder can be made.
    writeFile(world.root.filePath("blocked"), "a file, not a folder");
    // The only candidate lies under that file; install applies it before the next mount.
    world.options.mountFolders = {world.root.filePath("blocked/Quelta Drovi")};
    world.install();
    WebDavServer serverB("beta.example", "tok-b");
    QVERIFY(serverB.start());
    // Adding a site remounts the whole set, and that remount must fail.
    const QString message = failureOf(service.mountSite(siteOf("b", serverB)));
    QVERIFY2(message.startsWith("Bad state: Il disco non si e` montato:\n\n"), qPrintable(message));
    // Expected shape: a heading, a blank line, the log tail, a blank line, then the log path in
    // brackets.
    QVERIFY2(message.endsWith("\n\n(log: " + world.log() + ")"), qPrintable(message));
    const QString tail = RcloneMount::logTail(world.log());
    QVERIFY(!tail.isEmpty());
    QVERIFY(message.contains(tail));
    // rclone's own log names the folder it could not use.
    QVERIFY2(tail.contains("blocked/Quelta Drovi"), qPrintable(tail));
    // The failure drops the whole set, including site a, which had been mounted before.
    QVERIFY(service.mounted().isEmpty());
    QVERIFY(!service.isMountedPage("a"));
    QVERIFY(!service.isMountedPage("b"));
    QCOMPARE(service.localPathFor("a"), std::nullopt);
    QCOMPARE(service.driveLetter(), std::nullopt);
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"), QStringList());
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList()); // nothing mounted
}

void TestDesktopMountSetup::earlierMountIsNotMountedOver() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer server("alpha.example", "tok-a");
    QVERIFY(server.start());
    const QString first = world.options.mountFolders[0];

    // An rclone left running by an earlier run of the program still serves the first folder.
    QProcess obscure;
    // With -, rclone obscure reads the value from standard input, which is fed below.
    obscure.start("rclone", {"obscure", "-"});
    obscure.write("tok-a\n");
    obscure.closeWriteChannel();
    QVERIFY(obscure.waitForFinished(10000));
    const QString earlierConfig = world.root.filePath("earlier.conf");
    // A separate config with its own site0 pointing at the same server, so this mount does not
    // belong to the service's config.
    writeFile(earlierConfig, "[site0]\ntype = webdav\nurl = " + server.url().toUtf8() +
                                 "\nvendor = other\nuser = alpha.example\npass = " +
                                 obscure.readAllStandardOutput().trimmed() + "\n");
    QDir().mkpath(first);
    QProcess earlier;
    earlier.start("rclone", {"mount", "site0:", first, "--config", earlierConfig});
    QDeadlineTimer up(15s);
    while (!MountTable::mountedOn(first) && !up.hasExpired()) {
        awaitTask(QCoro::sleepFor(100ms));
    }
    // The test cannot go on unless the first folder is really taken.
    QVERIFY(MountTable::mountedOn(first));

    auto& service = DesktopMountService::instance();
    awaitTask(service.mountSite(siteOf("a", server)));
    // The held first folder is skipped and the second candidate is used.
    QCOMPARE(service.driveLetter(), world.options.mountFolders[1]);
    QCOMPARE(service.localPathFor("a"), world.options.mountFolders[1] + "/alpha.example");
    QVERIFY(QFileInfo(world.options.mountFolders[1] + "/alpha.example").isDir());
    // The service did not unmount or mount over the folder it found taken.
    QVERIFY(MountTable::mountedOn(first)); // still served by the earlier rclone
    QVERIFY(earlier.state() == QProcess::Running);
    earlier.terminate();
    QVERIFY(earlier.waitForFinished(10000));
}

void TestDesktopMountSetup::concurrentMountsTakeTurns() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer serverA("alpha.example", "tok-a");
    WebDavServer serverB("beta.example", "tok-b");
    QVERIFY(serverA.start());
    QVERIFY(serverB.start());
    auto& service = DesktopMountService::instance();

    // most keeps the highest count of rclone mounts on the config seen in any 20 ms sample.
    int most = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { most = std::max<int>(most, rcloneMountsOf(world.config()).size()); });
    watch.start(20);
    // All three calls are made before any of them is awaited, so they overlap.
    auto both = [&]() -> QCoro::Task<void> {
        auto first = service.mountSite(siteOf("a", serverA));
        auto second = service.mountSite(siteOf("b", serverB));
        // Asks for only site a after the other two calls.
        auto restore = service.mountSites({siteOf("a", serverA)});
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(restore);
    };
    awaitTask(both());
    watch.stop();
    // No sample ever saw two rclone mounts at once, so the overlapping calls ran one after
    // another.
    QCOMPARE(most, 1);
    // After all three calls, both sites remain mounted, with a first.
    QCOMPARE(service.mounted().size(), 2);
    QCOMPARE(service.mounted()[0].pageId, QString("a"));
    QVERIFY(service.isMountedPage("a") && service.isMountedPage("b"));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QCOMPARE(QDir(*service.driveLetter()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({"alpha.example", "beta.example"}));
}

void TestDesktopMountSetup::everyTargetTakenFailsTheMount() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    // Two candidates, each held below by a ForeignMount.
    world.options.mountFolders = {world.root.filePath("held 1"), world.root.filePath("held 2")};
    world.install();
    world.extraMounts = world.options.mountFolders;
    ForeignMount one(world.options.mountFolders[0]);
    ForeignMount two(world.options.mountFolders[1]);
    QVERIFY(one.up() && two.up());
    WebDavServer server("alpha.example", "tok-alpha");
    QVERIFY(server.start());
    auto& service = DesktopMountService::instance();
    // When every candidate is held, the mount fails with this message and nothing is mounted over
    // them.
    QCOMPARE(failureOf(service.mountSite(siteOf("a", server))),
             QString("Bad state: Non si puo` montare: ogni posto per il disco e` gia` occupato "
                     "da un altro disco"));
    QVERIFY(!service.isMountedPage("a"));
    QCOMPARE(service.localPathFor("a"), std::nullopt);
    QVERIFY(service.process() == nullptr);
    // No rclone was started for the service's config.
    QCOMPARE(rcloneMountsOf(world.config()).size(), 0);
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
    // Both foreign mounts are left running and mounted.
    QVERIFY(one.running() && two.running() && one.up() && two.up());

    // With one of them free again, the mount takes that one and reports it as ours.
    world.options.mountFolders.append(world.root.filePath("free"));
    // install applies the new candidate list before the retry.
    world.install();
    awaitTask(service.mountSite(siteOf("a", server)));
    // The retry takes the third candidate, the only free one.
    QCOMPARE(service.driveLetter(), world.root.filePath("free"));
}

// A test main built on QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDesktopMountSetup)
#include "tst_desktop_mount_setup.moc"

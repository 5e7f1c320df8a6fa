#include "core/app_error.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "drive/desktop_mount_service.h"
#include "drive/mount/rclone_control.h"
#include "drive/webdav_service.h"
#include "platform/linux/linux_mount_tools.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/test_files.h"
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

// What an earlier run left behind: its rclone, stopped once its uploads are done, and its
// support files.

using namespace std::chrono_literals;
using MountTable::alive;
using MountTable::rcloneMountsOf;
using TestFiles::readFile;
using TestFiles::writeFile;

class TestDesktopMountLeftovers : public QObject {
    Q_OBJECT

private slots:
    void earlierRunsRcloneIsStoppedAndMountedAgain();
    void earlierRcloneThatCannotFinishBlocksNewMounts();
    void programEndedWhileMountedIsMountedAgain();
    void staleSupportFilesAreRemovedAtStart();
};

void TestDesktopMountLeftovers::earlierRunsRcloneIsStoppedAndMountedAgain() {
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
    service.abandon();
    QVERIFY(!service.isMountedPage("a"));
    QVERIFY(alive(earlier));
    QVERIFY(MountTable::mountedOn(folder));

    // The next start stops it only once its upload is done, and mounts the remembered sites anew.
    awaitTask(service.stopEarlierMount());
    QVERIFY(waitGone(earlier));
    QVERIFY(!MountTable::mountedOn(folder));
    QCOMPARE(readFile(server.filePath("last words.txt")),
             QByteArray("written just before the end"));
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
    QVERIFY(world.env.console.join('\n').contains("An earlier rclone still serves " + folder));

    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a"}));
    awaitTask(service.mountSites({siteOf("a", server)}));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QCOMPARE(service.driveLetter(), folder);
    QCOMPARE(readFile(folder + "/alpha.example/last words.txt"),
             QByteArray("written just before the end"));

    // Without the start-up call, a mount still never runs beside the earlier rclone.
    const qint64 second = service.process()->processId();
    service.abandon();
    awaitTask(service.mountSites({siteOf("a", server)}));
    QVERIFY(waitGone(second));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QVERIFY(service.isMountedPage("a"));
}

void TestDesktopMountLeftovers::earlierRcloneThatCannotFinishBlocksNewMounts() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer server("alpha.example", "tok-alpha");
    QVERIFY(server.start());
    auto& service = DesktopMountService::instance();
    QCOMPARE(failureOf(service.mountSite(siteOf("a", server))), QString("(no failure)"));
    QCOMPARE(QDir(*service.localPathFor("a")).entryList(QDir::Files), QStringList());
    server.stop();
    QVERIFY(writeFile(*service.localPathFor("a") + "/stuck.txt", "cannot leave yet"));
    const qint64 earlier = service.process()->processId();
    service.abandon();

    const QString stuck = "Bad state: Le modifiche di alpha.example sono ancora solo su questo "
                          "computer: il disco resta montato finche` non arrivano al server";
    // Nothing moves without the server: a short wait for progress shows it as well as a long one.
    Registry::instance().setTimeScale(0.1);
    QCOMPARE(failureOf(service.stopEarlierMount()), stuck);
    // The restore that follows does not start a second rclone on the same cache.
    WebDavServer other("beta.example", "tok-beta");
    QVERIFY(other.start());
    QCOMPARE(failureOf(service.mountSites({siteOf("b", other)})), stuck);
    QVERIFY(alive(earlier));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QVERIFY(service.process() == nullptr);
    QVERIFY(!service.isMountedPage("b"));
    // Its configuration stays while it still serves the folder.
    QVERIFY(QFile::exists(world.config()));
}

void TestDesktopMountLeftovers::programEndedWhileMountedIsMountedAgain() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer server("alpha.example", "tok-alpha");
    QVERIFY(server.start());
    const QString settings = world.root.filePath("program-settings.json");
    const QString folder = world.options.mountFolders[0];
    QProcess program;
    program.start(QUELTA_BINARY_DIR "/tests/mount_and_exit",
                  {settings, world.options.supportDir, folder, server.url(), server.user()});
    QVERIFY(program.waitForStarted(10000));
    program.write(server.password().toUtf8() + "\n");
    program.closeWriteChannel();
    QVERIFY(program.waitForFinished(60000));
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    // The program is gone; its rclone is not.
    const QList<qint64> earlier = rcloneMountsOf(world.config());
    QCOMPARE(earlier.size(), 1);
    QVERIFY(MountTable::mountedOn(folder));

    // The next start: the same settings and support folder, a fresh service state.
    Registry::instance().setSettings(std::make_unique<SettingsStore>(settings));
    auto& service = DesktopMountService::instance();
    awaitTask(service.stopEarlierMount());
    QVERIFY(waitGone(earlier[0]));
    QCOMPARE(readFile(server.filePath("last words.txt")),
             QByteArray("written just before the end"));
    const QStringList remembered = awaitTask(DesktopMountService::rememberedPageIds());
    QCOMPARE(remembered, QStringList({"a"}));
    awaitTask(service.mountSites({siteOf(remembered[0], server)}));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
    QCOMPARE(service.driveLetter(), folder);
    QCOMPARE(readFile(folder + "/alpha.example/last words.txt"),
             QByteArray("written just before the end"));
}

void TestDesktopMountLeftovers::staleSupportFilesAreRemovedAtStart() {
    MountWorld world;
    // A run that crashed while mounted left its files; its rclone is long gone.
    const RcloneControl gone = RcloneControl::create(world.options.mountFolders[0]);
    QDir().mkpath(world.options.supportDir);
    QVERIFY(gone.save(world.options.supportDir + "/remote-control.json"));
    QVERIFY(gone.saveHtpasswd(world.options.supportDir + "/remote-control.htpasswd"));
    writeFile(world.config(), "[site0]\ntype = webdav\nuser = a.example\npass = x\n");
    writeFile(world.log(), "kept: no secret in it\n");
    awaitTask(DesktopMountService::instance().stopEarlierMount());
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
    QVERIFY(QFile::exists(world.log()));
    QVERIFY(DesktopMountService::instance().process() == nullptr);
    // A damaged record is no reason to fail either.
    writeFile(world.options.supportDir + "/remote-control.json", "{not json");
    awaitTask(DesktopMountService::instance().stopEarlierMount());
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
}

QTEST_GUILESS_MAIN(TestDesktopMountLeftovers)
#include "tst_desktop_mount_leftovers.moc"

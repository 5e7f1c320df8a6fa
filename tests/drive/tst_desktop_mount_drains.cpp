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

// Changes waiting in the mount's cache: they keep the mount while they cannot leave, and a new
// token carries them to the next mount.

using namespace std::chrono_literals;
using MountTable::alive;
using MountTable::rcloneMountsOf;
using TestFiles::readFile;
using TestFiles::waitForContent;
using TestFiles::writeFile;

class TestDesktopMountDrains : public QObject {
    Q_OBJECT

private slots:
    void uploadsThatCannotFinishKeepTheMount();
    void remountWithCarriesWritesAcrossARotation();
};

void TestDesktopMountDrains::uploadsThatCannotFinishKeepTheMount() {
    SKIP_WITHOUT_FUSE();
    MountWorld world;
    WebDavServer serverA("alpha.example", "tok-alpha");
    WebDavServer serverB("beta.example", "tok-beta");
    QVERIFY(serverA.start());
    QVERIFY(serverB.start());
    auto& service = DesktopMountService::instance();
    QCOMPARE(failureOf(service.mountSites({siteOf("a", serverA), siteOf("b", serverB)})),
             QString("(no failure)"));
    const qint64 pid = service.process()->processId();
    const QString root = serverA.root();

    // The server goes away, so a change written through the mount cannot leave the computer.
    QCOMPARE(QDir(*service.localPathFor("a")).entryList(QDir::Files), QStringList());
    serverA.stop();
    QVERIFY(writeFile(*service.localPathFor("a") + "/kept.txt", "only here so far"));
    // Nothing moves without the server: a short wait for progress shows it as well as a long one.
    Registry::instance().setTimeScale(0.1);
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
    QCOMPARE(failureOf(service.unmountSite("b")), message);
    Registry::instance().setTimeScale(1.0);
    QVERIFY(service.isMountedPage("b"));
    QCOMPARE(readFile(*service.localPathFor("a") + "/kept.txt"), QByteArray("only here so far"));

    // Back on line (at a new address): the change gets there, and then the mount can end.
    WebDavServer back("alpha.example", "tok-alpha", root);
    QVERIFY(back.start());
    QCOMPARE(failureOf(service.remountWith(siteOf("a", back))), QString("(no failure)"));
    QCOMPARE(readFile(back.filePath("kept.txt")), QByteArray("only here so far"));
    awaitTask(service.unmountAll());
    QVERIFY(service.process() == nullptr);
    QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
}

void TestDesktopMountDrains::remountWithCarriesWritesAcrossARotation() {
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
    QVERIFY(!QFile::exists(world.config()));

    awaitTask(service.mountSites({siteOf("a", server), siteOf("b", other)}));
    QVERIFY(writeFile(*service.localPathFor("a") + "/before.txt", "written before the rotation"));
    // The new token stops the old one at once, before rclone had the chance to upload.
    const QString root = server.root();
    server.stop();
    WebDavServer rotated("alpha.example", "new-token", root);
    QVERIFY(rotated.start());
    const qint64 old = service.process()->processId();
    awaitTask(service.remountWith(siteOf("a", rotated)));
    QVERIFY(waitGone(old));
    QCOMPARE(readFile(rotated.filePath("before.txt")), QByteArray("written before the rotation"));
    QCOMPARE(service.mounted()[0].token, QString("new-token"));
    QCOMPARE(service.mounted()[1].pageId, QString("b"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a", "b"}));

    QVERIFY(writeFile(*service.localPathFor("a") + "/after.txt", "written after the rotation"));
    QVERIFY(waitForContent(rotated.filePath("after.txt"), "written after the rotation"));
    QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
}

QTEST_GUILESS_MAIN(TestDesktopMountDrains)
#include "tst_desktop_mount_drains.moc"

#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/test_files.h"
#include "support/webdav_server.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::writeFile;

// What the mount does with its folder when rclone is stopped for a change: a folder that a
// program still uses is never left dead, and the mount's path stays where it was. What happens
// between one rclone and the next is in tst_mount_handover.
class TestMountRelease : public QObject {
    Q_OBJECT

private slots:
    void aFileOpenInOneSiteKeepsTheMount_data();
    void aFileOpenInOneSiteKeepsTheMount();
};

void TestMountRelease::aFileOpenInOneSiteKeepsTheMount_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("workingFolder"); // held as a program's folder rather than a file
    QTest::newRow("unmount the other site") << "unmountSite" << false;
    QTest::newRow("mount a third site") << "mountSite" << false;
    QTest::newRow("unmount all") << "unmountAll" << false;
    QTest::newRow("a program working in the folder") << "unmountSite" << true;
}

void TestMountRelease::aFileOpenInOneSiteKeepsTheMount() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, change);
    QFETCH(bool, workingFolder);
    TwoSites sites;
    QVERIFY(sites.mount());
    auto& service = DesktopMountService::instance();
    const QString folder = *service.driveLetter();
    QCOMPARE(folder, sites.world.options.mountFolders[0]);
    const qint64 pid = service.process()->processId();
    const QString alphaFolder = *service.localPathFor("a");

    // Another program holds alpha's file open (or works in alpha's folder).
    QProcess holder;
    if (workingFolder) {
        holder.setWorkingDirectory(alphaFolder);
        holder.start("sleep", {"60"});
    } else {
        holder.start("sh", {"-c", "exec sleep 60 3<\"$1\"", "sh", alphaFolder + "/notes.txt"});
    }
    QVERIFY(holder.waitForStarted(10000));
    QVERIFY(waitUntil([&] {
        const QString fd = QStringLiteral("/proc/%1/%2").arg(holder.processId());
        return workingFolder ? QFileInfo(fd.arg("cwd")).symLinkTarget() == alphaFolder
                             : QFileInfo(fd.arg("fd/3")).symLinkTarget().startsWith(alphaFolder);
    }));
    const auto run = [&] {
        if (change == "unmountSite") {
            return failureOf(service.unmountSite("b"));
        }
        if (change == "mountSite") {
            return failureOf(service.mountSite(siteOf("c", sites.gamma)));
        }
        return failureOf(service.unmountAll());
    };
    QCOMPARE(run(), QString("Bad state: Un programma usa ancora file di alpha.example: il disco "
                            "resta montato finche` non li chiude"));
    // Nothing changed: the same rclone serves both sites where they were.
    QVERIFY(MountTable::alive(pid));
    QCOMPARE(service.process()->processId(), pid);
    QVERIFY(service.isMountedPage("a") && service.isMountedPage("b"));
    QVERIFY(!service.isMountedPage("c"));
    QCOMPARE(awaitTask(DesktopMountService::rememberedPageIds()), QStringList({"a", "b"}));
    QCOMPARE(readFile(alphaFolder + "/notes.txt"), QByteArray("alpha's notes"));
    QVERIFY(writeFile(*service.localPathFor("b") + "/still.txt", "the mount still works"));

    // Once the program lets go, the change goes through, on the same path.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(run(), QString("(no failure)"));
    QVERIFY(waitUntil([&] { return !MountTable::alive(pid); }));
    QCOMPARE(readFile(sites.beta.filePath("still.txt")), QByteArray("the mount still works"));
    if (change == "unmountAll") {
        QVERIFY(!MountTable::mountedOn(folder));
        return;
    }
    QCOMPARE(service.driveLetter(), folder);
    QVERIFY(MountTable::answers(folder));
    QCOMPARE(readFile(*service.localPathFor("a") + "/notes.txt"), QByteArray("alpha's notes"));
}

QTEST_GUILESS_MAIN(TestMountRelease)
#include "tst_mount_release.moc"

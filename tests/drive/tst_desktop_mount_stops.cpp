/*
 * Checks, for four ways of stopping or replacing the running mount, that a file written and closed
 * through it is already on the WebDAV server when the change returns, and that the rclone that
 * served it has exited. Each row mounts through the single DesktopMountService instance, writes
 * through the site's local path, applies its change, then checks the server copy, the old process
 * and the remaining support files.
 */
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

// Stopping and replacing the mount: what was written through it reaches the server first.

using namespace std::chrono_literals;
using MountTable::alive;
using MountTable::rcloneMountsOf;
using TestFiles::readFile;
using TestFiles::waitForContent;
using TestFiles::writeFile;

class TestDesktopMountStops : public QObject {
    Q_OBJECT

private slots:
    void writesReachTheServerBeforeRcloneStops_data();
    void writesReachTheServerBeforeRcloneStops();
};

// Each row names the change applied after the write; the test branches on this string, and any
// string it does not name falls into the final remount branch.
void TestDesktopMountStops::writesReachTheServerBeforeRcloneStops_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("unmount one of two") << "unmountSite";
    QTest::newRow("unmount the last site") << "unmountLast";
    QTest::newRow("unmount all") << "unmountAll";
    QTest::newRow("remount with another set") << "mountAnother";
}

void TestDesktopMountStops::writesReachTheServerBeforeRcloneStops() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, change);
    MountWorld world;
    WebDavServer serverA("alpha.example", "tok-alpha");
    WebDavServer serverB("beta.example", "tok-beta");
    QVERIFY(serverA.start());
    QVERIFY(serverB.start());
    auto& service = DesktopMountService::instance();
    // Only the one-of-two row starts with both sites mounted, so that unmounting a leaves b still
    // served; the other rows start from site a alone.
    if (change == "unmountSite") {
        awaitTask(service.mountSites({siteOf("a", serverA), siteOf("b", serverB)}));
    } else {
        awaitTask(service.mountSite(siteOf("a", serverA)));
    }
    // Kept so that waitGone can confirm this exact process exited, even when the change has
    // started a new rclone in its place.
    const qint64 first = service.process()->processId();
    // rclone runs on a cache of ours, not on its default one in the user's home.
    const QList<QByteArray> cmdline =
        readFile(QStringLiteral("/proc/%1/cmdline").arg(first)).split('\0');
    const qsizetype cacheFlag = cmdline.indexOf("--cache-dir");
    QVERIFY(cacheFlag > 24);
    QCOMPARE(cmdline.value(cacheFlag + 1), (world.options.supportDir + "/cache").toUtf8());

    // Written and closed through the mount; rclone holds it back a few seconds before upload.
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += "line " + QByteArray::number(i) + " \xc3\xa9\r\n";
    }
    QVERIFY(writeFile(*service.localPathFor("a") + "/notes/written.txt", bytes));
    // Empty right after the close shows the upload has not yet happened, so the later
    // byte-for-byte check proves the change itself pushed the file out.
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
    QVERIFY(waitGone(first));
    // With no site left, the process and the credential files are gone but the cache folder stays;
    // otherwise one rclone mount remains, with its four support files.
    if (change == "unmountLast" || change == "unmountAll") {
        QVERIFY(service.process() == nullptr);
        QCOMPARE(secretFilesIn(world.options.supportDir), QStringList());
        QVERIFY(QFileInfo(world.options.supportDir + "/cache").isDir());
    } else {
        QCOMPARE(rcloneMountsOf(world.config()).size(), 1);
        QCOMPARE(secretFilesIn(world.options.supportDir),
                 QStringList({"rclone.conf", "remote-control.json", "remote-control.htpasswd",
                              "relay.json"}));
    }
}

QTEST_GUILESS_MAIN(TestDesktopMountStops)
#include "tst_desktop_mount_stops.moc"

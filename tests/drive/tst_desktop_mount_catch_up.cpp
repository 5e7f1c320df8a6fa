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

// In-app saves and the mount's cached copy: the mount is told, and shows each save.

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::waitForContent;
using TestFiles::writeFile;

class TestDesktopMountCatchUp : public QObject {
    Q_OBJECT

private slots:
    void forgetPathShowsAnInAppWrite();
    void everyInAppSaveShowsInTheMount();
    void quickSavesReachTheServerInOrder();
};

void TestDesktopMountCatchUp::forgetPathShowsAnInAppWrite() {
    SKIP_WITHOUT_FUSE();
    MountedAlpha alpha;
    const WebDavServer& server = alpha.server;
    auto& service = DesktopMountService::instance();
    // Not mounted: nothing to forget, and no failure.
    awaitTask(service.forgetPath("a", "/css/site.css"));
    QVERIFY(alpha.mount());
    writeFile(server.filePath("css/site.css"), "body{color:red}");
    const QString local = *service.localPathFor("a");
    QCOMPARE(readFile(local + "/css/site.css"), QByteArray("body{color:red}"));
    QCOMPARE(QDir(local + "/css").entryList(QDir::Files), QStringList({"site.css"}));

    // The editor's save goes to the server through the drive client, not through the mount.
    WebDAVService::resetInstance();
    auto& drive = WebDAVService::instance();
    QVERIFY(awaitTask(drive.connect(server.url(), server.user(), server.password(), "A", "a")));
    awaitTask(drive.uploadFile("/css/", "site.css", "body{color:green;margin:0}"));
    awaitTask(drive.uploadFile("/css/", "print.css", "@media print{}"));
    QCOMPARE(readFile(server.filePath("css/site.css")), QByteArray("body{color:green;margin:0}"));
    // The mount still shows what it read before.
    QCOMPARE(readFile(local + "/css/site.css"), QByteArray("body{color:red}"));
    QCOMPARE(QDir(local + "/css").entryList(QDir::Files), QStringList({"site.css"}));

    awaitTask(service.forgetPath("a", "/css/site.css"));
    QCOMPARE(readFile(local + "/css/site.css"), QByteArray("body{color:green;margin:0}"));
    QCOMPARE(QDir(local + "/css").entryList(QDir::Files), QStringList({"print.css", "site.css"}));

    // A new folder at the top, named as the drive client names it.
    awaitTask(drive.createFolder("/", "img"));
    awaitTask(service.forgetPath("a", "/img/"));
    QVERIFY(QFileInfo(local + "/img").isDir());
    awaitTask(service.forgetPath("other", "/img/"));
    WebDAVService::resetInstance();
}

void TestDesktopMountCatchUp::everyInAppSaveShowsInTheMount() {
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
    for (const QByteArray& bytes : saves) {
        awaitTask(saveInApp(bytes));
        awaitTask(service.forgetPath("a", "/css/site.css"));
        QCOMPARE(readFile(mounted), bytes);
        QCOMPARE(readFile(onServer), bytes);
    }
    // The mount sends nothing of its own: the server keeps the last save, and no copy given up
    // stays behind.
    awaitTask(service.unmountAll());
    QCOMPARE(readFile(onServer), saves.last());
    QVERIFY(QDir(css.alpha.world.options.supportDir + "/dropped").isEmpty());
}

void TestDesktopMountCatchUp::quickSavesReachTheServerInOrder() {
    SKIP_WITHOUT_FUSE();
    CachedCss css;
    QVERIFY(css.start());
    auto& service = DesktopMountService::instance();
    const QString& mounted = css.mounted;
    const QString& onServer = css.onServer;

    // As the drive browser does: the mount is told without waiting, and the next save may come
    // before it has given up its copy of the one before.
    const QList<QByteArray> saves = {"body{color:tan}", "body{color:olv}", "body{color:ink}"};
    std::vector<QCoro::Task<void>> told;
    for (const QByteArray& bytes : saves) {
        awaitTask(saveInApp(bytes));
        told.push_back(service.forgetPath("a", "/css/site.css"));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(mounted), bytes, 20000);
    }
    for (QCoro::Task<void>& task : told) {
        awaitTask(std::move(task));
    }
    awaitTask(service.unmountAll());
    QCOMPARE(readFile(onServer), saves.last());
}

QTEST_GUILESS_MAIN(TestDesktopMountCatchUp)
#include "tst_desktop_mount_catch_up.moc"

/*
 * Runs one test three times: after an in-app save of the stylesheet, someone else writes a
 * different content either through the mount (not yet uploaded, or already uploaded) or straight
 * on the server, and only then is the mount told to forget the path. The catch-up must not undo
 * that other change. Where the change came through the mount, the mount still shows it; in every
 * row the server holds it after unmounting.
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

// A change made by someone else between an in-app save and the mount's catch-up is kept.

using namespace std::chrono_literals;
using TestFiles::readFile;
using TestFiles::waitForContent;
using TestFiles::writeFile;

class TestDesktopMountOtherChanges : public QObject {
    Q_OBJECT

private slots:
    void catchingUpLeavesAnotherChange_data();
    void catchingUpLeavesAnotherChange();
};

void TestDesktopMountOtherChanges::catchingUpLeavesAnotherChange_data() {
    // Each row names where the other change is made; the test body branches on these exact
    // strings.
    QTest::addColumn<QString>("where");
    QTest::newRow("through the mount, not uploaded yet") << "mount";
    QTest::newRow("through the mount, already on the server") << "mount, uploaded";
    QTest::newRow("on the server, by another client") << "server";
}

void TestDesktopMountOtherChanges::catchingUpLeavesAnotherChange() {
    SKIP_WITHOUT_FUSE();
    QFETCH(QString, where);
    CachedCss css;
    QVERIFY(css.start());
    auto& service = DesktopMountService::instance();
    const QString& mounted = css.mounted;
    const QString& onServer = css.onServer;

    // Someone else changes the file after the in-app save, before the mount is told of it.
    awaitTask(saveInApp("body{color:tan}"));
    // Fifteen bytes, the same as "body{color:tan}", so a size check alone cannot tell the two
    // apart.
    const QByteArray other = "body{color:ink}";
    if (where == "server") {
        QVERIFY(writeFile(onServer, other));
    } else {
        QVERIFY(writeFile(mounted, other));
        if (where == "mount, uploaded") {
            // Waiting for the upload makes this row differ from the first: the server already has
            // the other change when the mount is told.
            QVERIFY(waitForContent(onServer, other));
        }
    }
    awaitTask(service.forgetPath("a", "/css/site.css"));
    // In the server row the mount is not checked, so only the server is compared after unmount.
    if (where != "server") {
        QCOMPARE(readFile(mounted), other);
    }
    awaitTask(service.unmountAll());
    QCOMPARE(readFile(onServer), other);
}

QTEST_GUILESS_MAIN(TestDesktopMountOtherChanges)
#include "tst_desktop_mount_other_changes.moc"

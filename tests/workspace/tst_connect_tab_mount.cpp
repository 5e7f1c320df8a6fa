/*
 * Checks that a token rotation or a domain move started from the connect tab keeps the site's FUSE
 * mount usable. Each slot writes a file through the mount first, then confirms the action and
 * waits for its snack. It then checks that the earlier file reached the server, that the mounted
 * credentials carry the new token (and new name after a move), and that a later write through the
 * mount reaches the server too.
 */
#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "support/mounted_connect_tab.h"
#include "support/test_files.h"

#include <QPushButton>
#include <QTest>

using TestFiles::readFile;
using TestFiles::waitForContent;
using TestFiles::writeFile;

// A token rotation or a move to another free domain while the site is mounted, with the real
// rclone mount over FUSE: what was written through the mount before reaches the server, and
// the mount goes on working with the new credentials and name.
class TestConnectTabMount : public QObject {
    Q_OBJECT

private slots:
    // Each slot gets a fresh mounted world and tears it down afterwards.
    void init() { _world.setUp(); }
    void cleanup() { _world.tearDown(); }
    void aRotationKeepsTheMountWorking();
    void aMoveKeepsTheMountWorking();

private:
    MountedConnectTab _world;
};

void TestConnectTabMount::aRotationKeepsTheMountWorking() {
    auto& mounts = DesktopMountService::instance();
    const QString local = *mounts.localPathFor("501");
    QVERIFY(writeFile(local + "/before.txt", "written before the rotation"));

    _world.confirmAction(_world.tab->findChild<QPushButton*>("generateToken"),
                         QStringLiteral("Generate"));
    // The snack marks the end of the rotation; the long bound covers restarting the mount.
    QTRY_VERIFY_WITH_TIMEOUT(_world.window->snack() == QStringLiteral("New token generated"),
                             60000);

    QCOMPARE(readFile(_world.drive->filePath("before.txt")),
             QByteArray("written before the rotation"));
    QCOMPARE(mounts.mounted().value(0).token, QStringLiteral("dummy-new-token-5678"));
    // The local path is looked up again, since a change may move it.
    QVERIFY(writeFile(*mounts.localPathFor("501") + "/after.txt", "written after the rotation"));
    // Polls, because the upload through the mount is asynchronous.
    QVERIFY(waitForContent(_world.drive->filePath("after.txt"), "written after the rotation"));
}

void TestConnectTabMount::aMoveKeepsTheMountWorking() {
    auto& mounts = DesktopMountService::instance();
    QVERIFY(writeFile(*mounts.localPathFor("501") + "/before.txt", "written before the move"));

    _world.confirmAction(_world.chip(QStringLiteral("queltasite.example")), QStringLiteral("Move"));
    // Waits for any snack, then compares it, so a wrong message fails with its text rather than as
    // a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!_world.window->snack().isEmpty(), 60000);
    QCOMPARE(_world.window->snack(), QStringLiteral("Site moved to bottega.queltasite.example"));

    QCOMPARE(readFile(_world.drive->filePath("before.txt")), QByteArray("written before the move"));
    const DriveCredentials mounted = mounts.mounted().value(0);
    QCOMPARE(mounted.username, QStringLiteral("bottega.queltasite.example"));
    QCOMPARE(mounted.token, QStringLiteral("dummy-new-token-5678"));
    const QString local = *mounts.localPathFor("501");
    // After the move the local folder is named for the new domain.
    QVERIFY2(local.endsWith(QStringLiteral("/bottega.queltasite.example")), qPrintable(local));
    QCOMPARE(readFile(local + "/before.txt"), QByteArray("written before the move"));
    QVERIFY(writeFile(local + "/after.txt", "written after the move"));
    QVERIFY(waitForContent(_world.drive->filePath("after.txt"), "written after the move"));
}

QTEST_MAIN(TestConnectTabMount)
#include "tst_connect_tab_mount.moc"

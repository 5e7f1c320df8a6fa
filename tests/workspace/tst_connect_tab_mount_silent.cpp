#include "core/registry.h"
#include "drive/desktop_mount_service.h"
#include "support/mounted_connect_tab.h"
#include "support/test_files.h"

#include <QPushButton>
#include <QTest>

using TestFiles::readFile;
using TestFiles::waitForContent;
using TestFiles::writeFile;

// A token rotation or a move while the site is mounted, to which the backend never answers:
// what was written through the mount reaches the server, and the mount goes on as before.
class TestConnectTabMountSilent : public QObject {
    Q_OBJECT

private slots:
    void init() { _world.setUp(); }
    void cleanup() { _world.tearDown(); }
    void aSilentBackendLeavesTheMountWorking_data();
    void aSilentBackendLeavesTheMountWorking();

private:
    MountedConnectTab _world;
};

void TestConnectTabMountSilent::aSilentBackendLeavesTheMountWorking_data() {
    QTest::addColumn<QString>("method"); // the site API call that never answers
    QTest::addColumn<bool>("move");      // else a rotation
    QTest::newRow("move") << "update_domain" << true;
    QTest::newRow("rotation") << "webdav_access" << false;
}

void TestConnectTabMountSilent::aSilentBackendLeavesTheMountWorking() {
    QFETCH(QString, method);
    QFETCH(bool, move);
    auto& mounts = DesktopMountService::instance();
    const QString local = *mounts.localPathFor("501");
    QVERIFY(writeFile(local + "/before.txt", "written before the call"));
    _world.backend->on("POST", FakeSiteApi::route(method), FakeReply::neverAnswer());
    // The envelope's 30-second bound, scaled to 6 s; the mount's own bounds scale with it.
    Registry::instance().setTimeScale(0.2);
    if (move) {
        _world.confirmAction(_world.chip(QStringLiteral("queltasite.example")),
                             QStringLiteral("Move"));
    } else {
        _world.confirmAction(_world.tab->findChild<QPushButton*>("generateToken"),
                             QStringLiteral("Generate"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!_world.window->snack().isEmpty(), 60000);
    QCOMPARE(_world.window->snack(), QStringLiteral("The request timed out after 30 seconds"));
    QVERIFY(!_world.tab->rotating() && !_world.tab->changingDomain());

    // What was written went up; the mount runs on as before, and takes new writes.
    QCOMPARE(readFile(_world.drive->filePath("before.txt")), QByteArray("written before the call"));
    QVERIFY(mounts.isMountedPage("501"));
    const DriveCredentials mounted = mounts.mounted().value(0);
    QCOMPARE(mounted.username, MountedConnectTab::site);
    QCOMPARE(mounted.token, QStringLiteral("dummy-old-token-1234"));
    QCOMPARE(*mounts.localPathFor("501"), local);
    QCOMPARE(readFile(local + "/before.txt"), QByteArray("written before the call"));
    QVERIFY(writeFile(local + "/after.txt", "written after the silence"));
    QVERIFY(waitForContent(_world.drive->filePath("after.txt"), "written after the silence"));
}

QTEST_MAIN(TestConnectTabMountSilent)
#include "tst_connect_tab_mount_silent.moc"

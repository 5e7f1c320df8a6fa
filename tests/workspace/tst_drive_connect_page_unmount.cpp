// Unmounting from the mounted site's sheet or by signing out, with real drives and the real
// rclone mount: the mount ends once its changes are on the server, and stays while they cannot
// leave.
#include "auth/screens/welcome_page.h"
#include "core/app/drovi_main_container.h"
#include "core/app/quelta_app.h"
#include "core/flavor_config.h"
#include "core/registry.h"
#include "core/stores/profile_store.h"
#include "core/stores/theme_store.h"
#include "core/ui/dialogs.h"
#include "core/ui/navigator.h"
#include "core/ui/pull_to_refresh.h"
#include "core/ui/selectable_text_dialog.h"
#include "core/ui/snack.h"
#include "drive/cloud_drive_service.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "platform/impl/keychain_secure_store.h"
#include "platform/linux/linux_mount_tools.h"
#include "platform/linux/xdg_launch_at_login.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/mount_table.h"
#include "support/mount_world.h"
#include "support/site_world.h"
#include "support/test_env.h"
#include "support/test_files.h"
#include "support/webdav_server.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/drovi_drive_connect_page.h"
#include "workspace/screens/elided_label.h"
#include "workspace/screens/site_card.h"

#include <QClipboard>
#include <QCoroTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using MountTable::rcloneMountsOf;
using TestFiles::readFile;
using TestFiles::writeFile;

class TestDriveConnectPageUnmount : public QObject {
    Q_OBJECT
private slots:
    void unmountingTheLastSiteEndsTheMount();
    void changesThatCannotLeaveKeepTheMountAndSaySo_data();
    void changesThatCannotLeaveKeepTheMountAndSaySo();
};

void TestDriveConnectPageUnmount::unmountingTheLastSiteEndsTheMount() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("151", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("151");
    QTest::mouseClick(world.sheetButton("unmount"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!DesktopMountService::instance().isMountedPage("151"), 20000);
    QTRY_VERIFY(!world.card("151")->look().mounted);
    QVERIFY(world.card("151")->mountButton()->isVisible());
    QCOMPARE(world.card("151")->findChild<QLabel*>("siteIcon")->property("icon").toString(),
             QString("folder_shared"));
    QVERIFY(!DesktopMountService::instance().process());
    awaitTask(DesktopMountService::instance()._awaitStopped());
    QTRY_VERIFY(rcloneMountsOf(world.options.supportDir + "/rclone.conf").isEmpty());
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{}));
    QVERIFY(world.snackText().isEmpty());
}

void TestDriveConnectPageUnmount::changesThatCannotLeaveKeepTheMountAndSaySo_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("unmount") << "unmount";
    QTest::newRow("sign-out") << "signOut";
}

void TestDriveConnectPageUnmount::changesThatCannotLeaveKeepTheMountAndSaySo() {
    QFETCH(QString, action);
    SKIP_WITHOUT_FUSE();
    SiteWorld world(0.3);
    DemoSite& site = world.addSite("155", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("155");
    world.openSheet()->dismiss();
    QTRY_VERIFY(!world.openSheet());
    auto& mounts = DesktopMountService::instance();
    const QString local = *mounts.localPathFor("155");
    QCOMPARE(QDir(local).entryList(QDir::Files), QStringList{"index.html"});
    // The drive goes away; a change written through the mount can only wait in its cache.
    site.drive->stop();
    QVERIFY(writeFile(local + "/not yet there.txt", "only on this computer"));
    QProcess* const running = mounts.process();
    // Nothing moves without the server: a short wait for progress shows it as well as a long one.
    Registry::instance().setTimeScale(0.1);

    if (action == "unmount") {
        QTest::mouseClick(world.card("155")->mountedButton(), Qt::LeftButton);
        QTRY_VERIFY(world.openSheet());
        QTest::mouseClick(world.sheetButton("unmount"), Qt::LeftButton);
    } else {
        QTest::mouseClick(world.page()->findChild<QToolButton*>("logoutButton"), Qt::LeftButton);
        QTRY_VERIFY(world.openDialog("logoutDialog"));
        QTest::mouseClick(SiteWorld::action(world.openDialog("logoutDialog"), "Logout"),
                          Qt::LeftButton);
    }
    const QString stuck = "Bad state: Le modifiche di bottega.quelta.example sono ancora solo su "
                          "questo computer: il disco resta montato finche` non arrivano al server";
    QTRY_COMPARE_WITH_TIMEOUT(world.snackText(), stuck, 60000);
    QVERIFY(world.redSnack());
    // The mount goes on serving the change, and everything stays as it was.
    QCOMPARE(mounts.process(), running);
    QVERIFY(mounts.isMountedPage("155"));
    QCOMPARE(readFile(local + "/not yet there.txt"), QByteArray("only on this computer"));
    QVERIFY(world.card("155")->look().mounted);
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{"155"}));
    QVERIFY(qobject_cast<DroviMainContainer*>(world.navigator()->top()));
    QCOMPARE(world.navigator()->depth(), 1);
    QVERIFY(awaitTask(Registry::instance().secureStore().read("login_key")).has_value());
    QVERIFY(ProfileStore::instance().profile().has_value());
}

QTEST_MAIN(TestDriveConnectPageUnmount)
#include "tst_drive_connect_page_unmount.moc"

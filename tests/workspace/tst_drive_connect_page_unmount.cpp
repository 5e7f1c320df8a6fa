// Unmounting from the mounted site's sheet or by signing out, with real drives and the real
// rclone mount: the mount ends once its changes are on the server, and stays while they cannot
// leave.
#include "app/drovi_main_container.h"
#include "app/quelta_app.h"
#include "auth/screens/welcome_page.h"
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

// Each slot mounts a site through SiteWorld with a real FUSE mount and skips when FUSE is missing;
// the two data-driven slots run once for the sheet's unmount button and once for signing out.
class TestDriveConnectPageUnmount : public QObject {
    Q_OBJECT
private slots:
    // A clean unmount of the only mounted site must stop the rclone process and clear every trace
    // of the mount: card look, mount table and saved settings.
    void unmountingTheLastSiteEndsTheMount();
    // Two rows, "unmount" and "signOut", choose which control asks for the stop; the body treats
    // any value other than "unmount" as sign-out.
    void changesThatCannotLeaveKeepTheMountAndSaySo_data();
    void changesThatCannotLeaveKeepTheMountAndSaySo();
    // Same two rows as the other data function, read the same way by its test body.
    void aStopThatWaitsForUploadsShowsItIsWorking_data();
    void aStopThatWaitsForUploadsShowsItIsWorking();
};

// The unmount ends asynchronously, so each later check waits on the service first and only then
// reads the card, the process and the settings.
void TestDriveConnectPageUnmount::unmountingTheLastSiteEndsTheMount() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("151", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("151");
    QTest::mouseClick(world.sheetButton("unmount"), Qt::LeftButton);
    // Twenty seconds covers rclone writing out and leaving the mount before the service stops
    // reporting the page as mounted.
    QTRY_VERIFY_WITH_TIMEOUT(!DesktopMountService::instance().isMountedPage("151"), 20000);
    QTRY_VERIFY(!world.card("151")->look().mounted);
    QVERIFY(world.card("151")->mountButton()->isVisible());
    QCOMPARE(world.card("151")->findChild<QLabel*>("siteIcon")->property("icon").toString(),
             QString("folder_shared"));
    // A null process means the rclone child is gone; awaitStopped is still awaited so the mount
    // table check runs after the service has fully stopped.
    QVERIFY(!DesktopMountService::instance().process());
    awaitTask(DesktopMountService::instance().awaitStopped());
    // Mounts are matched by this world's rclone.conf path, so only mounts started by this test
    // count.
    QTRY_VERIFY(rcloneMountsOf(world.options.supportDir + "/rclone.conf").isEmpty());
    // The saved list must be present but empty: an optional holding an empty list, not a missing
    // key.
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{}));
    // A stop that succeeds shows no snack at all.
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
    // The sheet that mountFromCard leaves open is dismissed and waited out, so the later tap on
    // the mounted button opens a fresh one.
    world.openSheet()->dismiss();
    QTRY_VERIFY(!world.openSheet());
    auto& mounts = DesktopMountService::instance();
    // localPathFor returns an optional, and dereferencing it relies on the mount just made having
    // a path.
    const QString local = *mounts.localPathFor("155");
    // Seeing the server's index.html through the mount proves it reached the drive before the
    // drive is stopped.
    QCOMPARE(QDir(local).entryList(QDir::Files), QStringList{"index.html"});
    // The drive goes away; a change written through the mount can only wait in its cache.
    site.drive->stop();
    QVERIFY(writeFile(local + "/not yet there.txt", "only on this computer"));
    // The running process is kept so the end of the test can prove the failed stop neither
    // restarted nor replaced it.
    QProcess* const running = mounts.process();
    // Nothing moves without the server: a short wait for progress shows it as well as a long one.
    Registry::instance().setTimeScale(0.1);

    // Both branches end at the same point: a stop has been asked for while the change cannot leave
    // the cache.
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
    // While the stop waits, it shows that it works and cannot be asked for again.
    auto* logout = world.page()->findChild<QToolButton*>("logoutButton");
    if (action == "unmount") {
        // During an unmount the card swaps its mounted button for a spinner.
        QTRY_VERIFY(world.card("155")->findChild<QWidget*>("mountingSpinner")->isVisible());
        QVERIFY(!world.card("155")->mountedButton()->isVisible());
    } else {
        // During sign-out the page shows its own spinner and disables the sign-out button, so it
        // cannot be pressed again.
        QTRY_VERIFY(world.page()->findChild<QWidget*>("logoutSpinner")->isVisible());
        QVERIFY(!logout->isEnabled());
    }
    const QString stuck = "Bad state: Le modifiche di bottega.quelta.example sono ancora solo su "
                          "questo computer: il disco resta montato finche` non arrivano al server";
    // Up to a minute, with the time scale at 0.1, for the stop to give up and show its error.
    QTRY_COMPARE_WITH_TIMEOUT(world.snackText(), stuck, 60000);
    QVERIFY(world.redSnack());
    // The same text also reaches the console, prefixed as a failed action.
    QVERIFY(world.env.console.contains("Action failed: " + stuck));
    // The stop is over: the card and the sign-out button are as they were before it.
    QVERIFY(!world.card("155")->findChild<QWidget*>("mountingSpinner")->isVisible());
    QVERIFY(world.card("155")->mountedButton()->isVisible());
    QVERIFY(!world.page()->findChild<QWidget*>("logoutSpinner")->isVisible());
    QVERIFY(logout->isEnabled());
    // The mount goes on serving the change, and everything stays as it was.
    QCOMPARE(mounts.process(), running);
    QVERIFY(mounts.isMountedPage("155"));
    QCOMPARE(readFile(local + "/not yet there.txt"), QByteArray("only on this computer"));
    QVERIFY(world.card("155")->look().mounted);
    // The saved list still names the site, so the mount is still recorded as in place.
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{"155"}));
    // Sign-out did not go on: the main container is still the only screen, and the login key and
    // the profile both remain.
    QVERIFY(qobject_cast<DroviMainContainer*>(world.navigator()->top()));
    QCOMPARE(world.navigator()->depth(), 1);
    QVERIFY(awaitTask(Registry::instance().secureStore().read("login_key")).has_value());
    QVERIFY(ProfileStore::instance().profile().has_value());
}

void TestDriveConnectPageUnmount::aStopThatWaitsForUploadsShowsItIsWorking_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("unmount") << "unmount";
    QTest::newRow("sign-out") << "signOut";
}

// The drive is away while a change waits in the mount's cache, so the stop waits for it; it
// comes back and the stop ends as asked.
void TestDriveConnectPageUnmount::aStopThatWaitsForUploadsShowsItIsWorking() {
    QFETCH(QString, action);
    SKIP_WITHOUT_FUSE();
    // Unlike the test that gives up, this world keeps its default timing, so the stop waits until
    // the drive returns.
    SiteWorld world;
    DemoSite& site = world.addSite("156", "Bottega", QString("bottega.quelta.example"));
    // A second, unmounted site whose card must stay untouched while the first one unmounts.
    world.addSite("157", "Studio", QString("studio.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("156");
    world.openSheet()->dismiss();
    QTRY_VERIFY(!world.openSheet());
    auto& mounts = DesktopMountService::instance();
    const QString local = *mounts.localPathFor("156");
    QCOMPARE(QDir(local).entryList(QDir::Files), QStringList{"index.html"});
    // The port is kept so the drive can be started again at the same address the mount was set up
    // with.
    const quint16 port = site.drive->port();
    site.drive->stop();
    QVERIFY(writeFile(local + "/waiting.txt", "reaches the server late"));

    SiteCard* card = world.card("156");
    auto* logout = world.page()->findChild<QToolButton*>("logoutButton");
    // Which spinner is watched depends on the row: the card's for an unmount, the page's for
    // sign-out.
    auto* spinner = action == "unmount" ? card->findChild<QWidget*>("mountingSpinner")
                                        : world.page()->findChild<QWidget*>("logoutSpinner");
    QVERIFY(!spinner->isVisible());
    if (action == "unmount") {
        QTest::mouseClick(card->mountedButton(), Qt::LeftButton);
        QTRY_VERIFY(world.openSheet());
        QTest::mouseClick(world.sheetButton("unmount"), Qt::LeftButton);
        QTRY_VERIFY(spinner->isVisible());
        // The card's look reports unmounting while the upload waits.
        QVERIFY(card->look().unmounting);
        QVERIFY(!card->mountedButton()->isVisible());
        // A tap on the card while it waits opens nothing.
        QTRY_VERIFY(!world.openSheet());
        // A tap on the card's left side, halfway down, lands on the card itself rather than on its
        // buttons.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, card->height() / 2));
        // A short pause gives a sheet the chance to appear before checking that none did.
        QTest::qWait(100);
        QVERIFY(!world.openSheet());
        // The other site's card is untouched.
        QVERIFY(world.card("157")->mountButton()->isVisible());
    } else {
        QTest::mouseClick(logout, Qt::LeftButton);
        QTRY_VERIFY(world.openDialog("logoutDialog"));
        QTest::mouseClick(SiteWorld::action(world.openDialog("logoutDialog"), "Logout"),
                          Qt::LeftButton);
        QTRY_VERIFY(spinner->isVisible());
        QVERIFY(!logout->isEnabled());
        QVERIFY(world.page()->signingOut());
    }
    // Still waiting for the change, the mount is in place.
    QVERIFY(mounts.isMountedPage("156"));
    // No snack while the change waits: the stop has neither failed nor finished yet.
    QVERIFY(world.snackText().isEmpty());

    site.drive->preferredPort = port;
    // On failure the drive's errorString is printed with the assertion.
    QVERIFY2(site.drive->start(), qPrintable(site.drive->errorString()));
    QCOMPARE(site.drive->port(), port);
    // The mount ends only after the cached change has reached the restarted drive, with up to a
    // minute allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!mounts.isMountedPage("156"), 60000);
    // The file written through the mount is now in the drive's own storage, so the change was
    // uploaded, not dropped.
    QCOMPARE(readFile(site.drive->filePath("waiting.txt")), QByteArray("reaches the server late"));
    if (action == "unmount") {
        QTRY_VERIFY(!card->look().mounted);
        QVERIFY(!card->look().unmounting);
        QVERIFY(!spinner->isVisible());
        QVERIFY(card->mountButton()->isVisible());
        QVERIFY(world.snackText().isEmpty());
    } else {
        // Once the mount is gone, sign-out goes on to the welcome page.
        QTRY_COMPARE(world.navigator()->top()->objectName(), QString("welcomePage"));
    }
}

QTEST_MAIN(TestDriveConnectPageUnmount)
#include "tst_drive_connect_page_unmount.moc"

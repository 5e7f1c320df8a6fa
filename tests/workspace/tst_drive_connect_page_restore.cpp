// The site list mounts again the sites remembered from the last run, with real drives
// (rclone serve webdav) and the real rclone mount.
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

class TestDriveConnectPageRestore : public QObject {
    Q_OBJECT
private slots:
    void restoreMountsTheRememberedSitesTogether();
    void anEarlierRunsMountIsStoppedBeforeTheRestore_data();
    void anEarlierRunsMountIsStoppedBeforeTheRestore();
    void aRestoreWhoseMountNeverComesUpEndsQuietly();
    void aRememberedSiteThatIsGoneIsSkippedQuietly_data();
    void aRememberedSiteThatIsGoneIsSkippedQuietly();
    void aDamagedRememberedListShowsTheErrorState();
    void aMountFromACardDuringTheRestoreWaitsItsTurn();
};

void TestDriveConnectPageRestore::restoreMountsTheRememberedSitesTogether() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("61", "First", QString("first.quelta.example"));
    // The second cannot be resolved: no token is saved and the backend keeps only its hash.
    world.addSite("62", "Second", QString("second.quelta.example"), false);
    world.addSite("63", "Third", QString("third.quelta.example"));
    world.remember({"61", "62", "63"});
    world.signIn();
    // Every rclone process the service runs while the list restores.
    QSet<QProcess*> processes;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&processes] {
        if (QProcess* p = DesktopMountService::instance().process()) {
            processes.insert(p);
        }
    });
    watch.start(10);
    world.showList();
    QTRY_VERIFY_WITH_TIMEOUT(DesktopMountService::instance().isMountedPage("63"), 40000);
    QTRY_VERIFY(world.card("63")->look().mounted);
    watch.stop();
    QCOMPARE(processes.size(), 1); // one mountSites call for both
    QStringList mounted;
    for (const DriveCredentials& c : DesktopMountService::instance().mounted()) {
        mounted.append(c.pageId);
    }
    QCOMPARE(mounted, QStringList({"61", "63"}));
    QVERIFY(world.card("61")->look().mounted);
    QVERIFY(!world.card("62")->look().mounted);
    QCOMPARE(world.card("61")->findChild<QLabel*>("siteIcon")->property("icon").toString(),
             QString("storage"));
    QVERIFY(world.snackText().isEmpty());
    QVERIFY(!world.openSheet());
    world.saveShot("site-list-mounted-light.png");
    // The restore asked for no new token.
    for (const RecordedRequest& r : world.api->requests("webdav_access")) {
        QVERIFY(!r.form().contains({"rotate", "1"}));
    }
    const QString local = *DesktopMountService::instance().localPathFor("63");
    QCOMPARE(readFile(local + "/index.html"), QByteArray("<h1>Third</h1>\n"));
}

void TestDriveConnectPageRestore::anEarlierRunsMountIsStoppedBeforeTheRestore_data() {
    QTest::addColumn<bool>("driveUp");
    QTest::newRow("its uploads reach the server") << true;
    QTest::newRow("its drive cannot be reached") << false;
}

void TestDriveConnectPageRestore::anEarlierRunsMountIsStoppedBeforeTheRestore() {
    QFETCH(bool, driveUp);
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    DemoSite& first = world.addSite("65", "Bottega", QString("bottega.quelta.example"));
    world.addSite("66", "Studio", QString("studio.quelta.example"));
    world.signIn();
    auto& service = DesktopMountService::instance();
    const QString config = world.options.supportDir + "/rclone.conf";
    // The earlier run mounted the first site, wrote through it and ended without unmounting.
    QCOMPARE(failureOf(service.mountSite(
                 {first.id, first.drive->url(), first.drive->user(), first.drive->password()})),
             QString("(no failure)"));
    const QString local = *service.localPathFor("65");
    QCOMPARE(readFile(local + "/index.html"), QByteArray("<h1>Bottega</h1>\n"));
    if (!driveUp) {
        first.drive->stop();
    }
    QVERIFY(writeFile(local + "/last words.txt", "written just before the end"));
    const qint64 earlier = service.process()->processId();
    service.abandon();
    world.remember({"65", "66"});
    if (!driveUp) {
        // Nothing moves without the drive: a short wait for progress shows it as well as a long
        // one.
        Registry::instance().setTimeScale(0.1);
    }

    world.showList();
    if (driveUp) {
        // The cards turn green once the restore's one mount is up.
        QTRY_VERIFY_WITH_TIMEOUT(
            world.card("65")->look().mounted && world.card("66")->look().mounted, 60000);
        QCOMPARE(readFile(first.drive->filePath("last words.txt")),
                 QByteArray("written just before the end"));
        const QList<qint64> now = rcloneMountsOf(config);
        QCOMPARE(now.size(), 1);
        QVERIFY(now.first() != earlier);
        QCOMPARE(readFile(*service.localPathFor("65") + "/last words.txt"),
                 QByteArray("written just before the end"));
        QVERIFY(world.snackText().isEmpty());
        return;
    }
    // Its change is still only here: it keeps running, the user is told, nothing mounts beside.
    const QString stuck = "Bad state: Le modifiche di bottega.quelta.example sono ancora solo su "
                          "questo computer: il disco resta montato finche` non arrivano al server";
    QTRY_COMPARE_WITH_TIMEOUT(world.snackText(), stuck, 60000);
    QVERIFY(world.redSnack());
    QVERIFY(!world.page()->error());
    QCOMPARE(world.page()->findChild<QStackedWidget*>("body")->currentWidget()->objectName(),
             QString("listView"));
    QCOMPARE(rcloneMountsOf(config), QList<qint64>{earlier});
    QVERIFY(!service.process());
    QVERIFY(!world.card("65")->look().mounted);
    QVERIFY(!world.card("66")->look().mounted);
    // The restore stopped before resolving anything; both stay remembered for the next start.
    QVERIFY(world.api->requests("webdav_access").isEmpty());
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{"65", "66"}));

    // A mount from a card does not start a second rclone on the same cache either.
    QTest::mouseClick(world.card("66")->mountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(world.openDialog("mountErrorDialog"), 60000);
    auto* dialog = qobject_cast<SelectableTextDialog*>(world.openDialog("mountErrorDialog"));
    QCOMPARE(dialog->textView()->toPlainText(), stuck);
    QTRY_VERIFY(!world.page()->mountingId());
    QCOMPARE(rcloneMountsOf(config), QList<qint64>{earlier});
    QVERIFY(!service.isMountedPage("66"));
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{"65", "66"}));
}

void TestDriveConnectPageRestore::aRestoreWhoseMountNeverComesUpEndsQuietly() {
    SKIP_WITHOUT_FUSE();
    // The wait for the drive is scaled down, not so far that rclone cannot start in time.
    SiteWorld world(0.2);
    world.useRcloneMount("exec sleep 60\n");
    world.addSite("67", "Bottega", QString("bottega.quelta.example"));
    world.remember({"67"});
    world.signIn();
    world.showList();
    // Past the scaled wait for the drive: every site is dropped, and so is the remembered list.
    QTRY_COMPARE_WITH_TIMEOUT(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
                              std::optional<QStringList>(QStringList{}), 20000);
    QTRY_VERIFY(!DesktopMountService::instance().process());
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
    QCOMPARE(world.card("67")->look(), SiteCard::Look{});
    QVERIFY(world.card("67")->mountButton()->isVisible());
    QVERIFY(world.snackText().isEmpty());
    QVERIFY(!world.openDialog("mountErrorDialog"));
    QVERIFY(!world.page()->error());
    QVERIFY(!QFile::exists(world.options.supportDir + "/rclone.conf"));
}

void TestDriveConnectPageRestore::aRememberedSiteThatIsGoneIsSkippedQuietly_data() {
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<FakeReply>("access");
    QTest::addColumn<int>("asked");
    // A site the account no longer has is not even asked for.
    QTest::newRow("not in the list") << "70" << FakeReply() << 0;
    QTest::newRow("the backend no longer knows it")
        << "71" << FakeReply::json(R"({"result":"ko","feedback":"Touchpoint not found"})") << 1;
    QTest::newRow("the backend never answers") << "71" << FakeReply::neverAnswer() << 1;
    QTest::newRow("an unreadable reply")
        << "71" << FakeReply::withType("text/html", "<html>maintenance</html>", 503) << 1;
}

void TestDriveConnectPageRestore::aRememberedSiteThatIsGoneIsSkippedQuietly() {
    QFETCH(QString, remembered);
    QFETCH(FakeReply, access);
    QFETCH(int, asked);
    SiteWorld world(0.02);
    world.addSite("71", "Bottega", QString("bottega.quelta.example"), false, false);
    if (asked > 0) {
        world.backend.once("POST", FakeSiteApi::route("webdav_access"), access);
    }
    world.remember({remembered});
    world.signIn();
    world.showList();
    QTRY_COMPARE(world.api->requests("webdav_access").size(), asked);
    // Past the scaled 30 s bound of the request that never answers.
    QTest::qWait(1000);
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
    QVERIFY(!DesktopMountService::instance().process());
    QVERIFY(world.snackText().isEmpty());
    QVERIFY(!world.openDialog("mountErrorDialog"));
    QVERIFY(!world.page()->error());
    QVERIFY(!world.page()->mountingId());
    QCOMPARE(world.card("71")->look(), SiteCard::Look{});
    // It stays remembered: nothing was mounted, so nothing was stored.
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{remembered}));
}

void TestDriveConnectPageRestore::aDamagedRememberedListShowsTheErrorState() {
    SiteWorld world;
    world.addSite("72", "Bottega", QString("bottega.quelta.example"), false, false);
    // Not a list of texts, as a hand-edited or damaged settings file may hold.
    world.env.settings().setString("drovi_desktop_mounted_pages", "72");
    world.signIn();
    world.show();
    QTRY_VERIFY(world.page() && world.page()->error().has_value());
    // The sites had been loaded; the error state hides them.
    QCOMPARE(world.page()->touchpoints().size(), 1);
    QVERIFY(!world.page()->loading());
    auto* body = world.page()->findChild<QStackedWidget*>("body");
    QCOMPARE(body->currentWidget()->objectName(), QString("errorView"));
    const QString expected("The setting \"drovi_desktop_mounted_pages\" is not a list of texts");
    QCOMPARE(body->currentWidget()->findChild<QLabel*>("messageBody")->text(), expected);
    const qsizetype loads = world.api->requests("mypages").size();
    QTest::mouseClick(body->currentWidget()->findChild<QPushButton*>("messageButton"),
                      Qt::LeftButton);
    QTRY_COMPARE(world.api->requests("mypages").size(), loads + 1);
    QTRY_VERIFY(!world.page()->loading());
    QCOMPARE(world.page()->error(), std::optional<QString>(expected));
    QCOMPARE(body->currentWidget()->objectName(), QString("errorView"));
    QVERIFY(world.api->requests("webdav_access").isEmpty());
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
    QCOMPARE(world.env.settings().getString("drovi_desktop_mounted_pages"),
             std::optional<QString>("72"));
}

void TestDriveConnectPageRestore::aMountFromACardDuringTheRestoreWaitsItsTurn() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("195", "Bottega", QString("bottega.quelta.example"));
    world.addSite("196", "Studio", QString("studio.quelta.example"));
    world.remember({"195"});
    world.signIn();
    // The most rclone mounts that ever ran at once on our configuration.
    const QString config = world.options.supportDir + "/rclone.conf";
    qsizetype most = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&most, &config] { most = std::max(most, rcloneMountsOf(config).size()); });
    watch.start(20);
    world.show();
    QTRY_VERIFY(world.page() && !world.page()->loading());
    QTRY_VERIFY(world.card("196") && world.card("196")->isVisible());
    // The restore's mount is under way: its rclone runs, and the restore holds the mount's turn
    // until it sees the drive up. A mount asked for before that point might go first.
    auto& mounts = DesktopMountService::instance();
    QTRY_VERIFY_WITH_TIMEOUT(mounts.isMountedPage("195"), 30000);
    QCOMPARE(world.api->requests("webdav_access").size(), 1);
    QVERIFY(!world.card("195")->look().mounted);
    QTest::mouseClick(world.card("196")->mountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(world.openSheet(), 60000);
    QCOMPARE(world.openSheet()->findChild<ElidedLabel*>("sheetTitle")->text(), QString("Studio"));
    QTRY_VERIFY(!world.page()->mountingId());
    watch.stop();
    QVERIFY(mounts.isMountedPage("195"));
    QVERIFY(mounts.isMountedPage("196"));
    QVERIFY(world.card("195")->look().mounted);
    QVERIFY(world.card("196")->look().mounted);
    QCOMPARE(most, 1);
    QCOMPARE(rcloneMountsOf(config).size(), 1);
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList({"195", "196"})));
    QCOMPARE(readFile(*mounts.localPathFor("195") + "/index.html"),
             QByteArray("<h1>Bottega</h1>\n"));
    QCOMPARE(readFile(*mounts.localPathFor("196") + "/index.html"),
             QByteArray("<h1>Studio</h1>\n"));
}

QTEST_MAIN(TestDriveConnectPageRestore)
#include "tst_drive_connect_page_restore.moc"

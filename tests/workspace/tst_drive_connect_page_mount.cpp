// Mounting a site from its card: the saved token, the question for a new one, and every way
// a mount can fail, with real drives and the real rclone mount.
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
using TestFiles::readFile;

// Each private slot runs as one QtTest case, and a slot ending in _data supplies the rows for the
// slot of the same name without that suffix, which reads them with QFETCH.
class TestDriveConnectPageMount : public QObject {
    Q_OBJECT
private slots:
    void mountWithTheSavedToken();
    void theNewTokenQuestion_data();
    void theNewTokenQuestion();
    void missingToolsShowTheirRedMessage_data();
    void missingToolsShowTheirRedMessage();
    void aSiteWithoutDomainEndsInTheRedMessage();
    void aMountThatFailsShowsTheDialogAndCopyKeepsItOpen_data();
    void aMountThatFailsShowsTheDialogAndCopyKeepsItOpen();
    void aSecondTapWhileMountingStartsNothing();
    void aBackendThatNeverAnswersEndsTheSpinner_data();
    void aBackendThatNeverAnswersEndsTheSpinner();
};

// With addSite's default arguments a tap on the mount button mounts straight away. No token
// question is asked, exactly one webdav_access request is made, and that request does not carry
// the rotate=1 field.
void TestDriveConnectPageMount::mountWithTheSavedToken() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("81", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    QTest::mouseClick(world.card("81")->mountButton(), Qt::LeftButton);
    // QTRY_VERIFY polls while the event loop keeps running, because the click only starts the
    // mount and mountingId is set once the page handles it.
    QTRY_VERIFY(world.page()->mountingId() == QString("81"));
    QVERIFY(world.card("81")->findChild<QWidget*>("mountingSpinner")->isVisible());
    // The sheet only opens after the real rclone mount is up, so the wait is stretched to 40 s
    // instead of the default QTRY timeout.
    QTRY_VERIFY_WITH_TIMEOUT(world.openSheet(), 40000);
    // mountingId is cleared only after the sheet is shown, so this check polls again rather than
    // reading it once.
    QTRY_VERIFY(!world.page()->mountingId());
    QVERIFY(world.card("81")->look().mounted);
    QVERIFY(world.card("81")->mountedButton()->isVisible());
    QCOMPARE(world.card("81")->mountedButton()->toolTip(), QString("Mounted"));
    QCOMPARE(world.openSheet()->findChild<ElidedLabel*>("sheetTitle")->text(), QString("Bottega"));
    QCOMPARE(world.api->requests("webdav_access").size(), 1);
    QVERIFY(!world.api->requests("webdav_access").first().form().contains({"rotate", "1"}));
    // The persisted list of mounted pages must hold this site's id and nothing else.
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{"81"}));
    // localPathFor returns an optional and is dereferenced here, which relies on the mount having
    // succeeded. Reading index.html through that path checks that the drive's files are really
    // served by the mount.
    const QString local = *DesktopMountService::instance().localPathFor("81");
    QCOMPARE(readFile(local + "/index.html"), QByteArray("<h1>Bottega</h1>\n"));
}

// Each row's answer string picks one branch below: "cancel" and "outside" decline the question,
// "generate" accepts it, and "refused" accepts it with a failing backend reply.
void TestDriveConnectPageMount::theNewTokenQuestion_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("click outside") << "outside";
    QTest::newRow("Generate") << "generate";
    QTest::newRow("Generate, then the backend refuses") << "refused";
}

void TestDriveConnectPageMount::theNewTokenQuestion() {
    QFETCH(QString, answer);
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    // Unlike the default call, passing false as the fourth argument makes the tap raise the
    // rotation question instead of mounting at once.
    DemoSite& site = world.addSite("91", "Bottega", QString("bottega.quelta.example"), false);
    // The token the backend makes on rotation is the one the drive accepts.
    world.api->queueTokens({site.drive->password()});
    world.signIn();
    world.showList();
    QTest::mouseClick(world.card("91")->mountButton(), Qt::LeftButton);
    // The dialog opens asynchronously. It is fetched again on the next line because QTRY_VERIFY
    // does not keep the pointer it tested.
    QTRY_VERIFY(world.openDialog("rotationDialog"));
    AppDialog* dialog = world.openDialog("rotationDialog");
    QCOMPARE(dialog->titleLabel()->text(), QString("Generate a new token?"));
    QVERIFY(dialog->titleLabel()->font().bold());
    // The spinner stays while the question is open.
    QVERIFY(world.card("91")->look().mounting);
    if (answer == "cancel") {
        QTest::mouseClick(SiteWorld::action(dialog, "Cancel"), Qt::LeftButton);
    } else if (answer == "outside") {
        // The "outside" row clicks the dialog widget at (5, 5), near its top-left corner and away
        // from its action buttons.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        if (answer == "refused") {
            // The override is registered before Generate is pressed. That way the webdav_access
            // request sent after the yes gets the ko reply, and its feedback text becomes the
            // error dialog's content.
            world.backend.once("POST", FakeSiteApi::route("webdav_access"),
                               FakeReply::json(R"({"result":"ko","feedback":"Rotation refused"})"));
        }
        QTest::mouseClick(SiteWorld::action(dialog, "Generate"), Qt::LeftButton);
    }
    if (answer == "refused") {
        // After a yes every failure goes to the error dialog, a site API one included.
        QTRY_VERIFY(world.openDialog("mountErrorDialog"));
        auto* error = qobject_cast<SelectableTextDialog*>(world.openDialog("mountErrorDialog"));
        QCOMPARE(error->textView()->toPlainText(), QString("Rotation refused"));
        // The failure appears only in the dialog: no snack text is shown alongside it.
        QVERIFY(world.snackText().isEmpty());
        QTRY_VERIFY(!world.page()->mountingId());
        QVERIFY(!DesktopMountService::instance().isMountedPage("91"));
        // A default-constructed Look means the card is back to showing neither a mount in progress
        // nor a mounted drive.
        QCOMPARE(world.card("91")->look(), SiteCard::Look{});
        return;
    }
    // "cancel" and "outside" share this branch and must leave no trace: no mount, no snack, no
    // sheet, and no request asking for rotation.
    if (answer != "generate") {
        QTRY_VERIFY(!world.page()->mountingId());
        QVERIFY(!world.openDialog("rotationDialog"));
        QVERIFY(!DesktopMountService::instance().isMountedPage("91"));
        QVERIFY(world.snackText().isEmpty());
        QVERIFY(!world.openSheet());
        // There may be no webdav_access request at all here. The loop only requires that none of
        // the requests sent carried rotate=1.
        for (const RecordedRequest& r : world.api->requests("webdav_access")) {
            QVERIFY(!r.form().contains({"rotate", "1"}));
        }
        QCOMPARE(world.card("91")->look(), SiteCard::Look{});
        return;
    }
    // Only the "generate" row reaches this point, and it does a real mount, hence the long
    // timeout.
    QTRY_VERIFY_WITH_TIMEOUT(world.openSheet(), 40000);
    QVERIFY(DesktopMountService::instance().isMountedPage("91"));
    // The last request is the one sent after the yes, and it is the one that asks for rotation.
    QVERIFY(world.api->requests("webdav_access").last().form().contains({"rotate", "1"}));
    // The saved token equals the drive password queued at setup, so the token returned by the
    // rotation was stored for this site.
    QCOMPARE(awaitTask(CloudDriveService::savedToken("91")), std::optional(site.drive->password()));
    QTRY_VERIFY(!world.page()->mountingId());
}

// When both tools are missing, the expected text is the rclone one, so the rclone check is
// reported first.
void TestDriveConnectPageMount::missingToolsShowTheirRedMessage_data() {
    QTest::addColumn<bool>("rclone");
    QTest::addColumn<bool>("fuse");
    QTest::addColumn<QString>("message");
    QTest::newRow("no rclone") << false << true
                               << "The mounting component is missing from this build.";
    QTest::newRow("no FUSE") << true << false << "Install WinFsp to mount your drives as disks.";
    QTest::newRow("neither") << false << false
                             << "The mounting component is missing from this build.";
}

// This test has no FUSE guard because it expects the tool check to stop the mount before anything
// is mounted.
void TestDriveConnectPageMount::missingToolsShowTheirRedMessage() {
    QFETCH(bool, rclone);
    QFETCH(bool, fuse);
    QFETCH(QString, message);
    SiteWorld world;
    world.addSite("101", "Bottega", QString("bottega.quelta.example"), true, false);
    if (!rclone) {
        // Pointing the program directory, the system directories and the search path at a path
        // that does not exist leaves rclone nowhere to be found.
        world.options.programDir = world.root.filePath("nothing");
        world.options.systemDirs = {world.root.filePath("nothing")};
        world.options.searchPath = world.root.filePath("nothing");
    }
    if (!fuse) {
        world.options.fuseDevice = world.root.filePath("no-fuse-device");
    }
    // installMountTools runs after the options are changed, so the lookup uses the missing paths
    // set above.
    world.installMountTools();
    world.signIn();
    world.showList();
    QTest::mouseClick(world.card("101")->mountButton(), Qt::LeftButton);
    QTRY_COMPARE(world.snackText(), message);
    QVERIFY(world.redSnack());
    QVERIFY(!world.page()->mountingId());
    // The tool check comes before the backend call, so no webdav_access request is recorded.
    QVERIFY(world.api->requests("webdav_access").isEmpty());
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
}

void TestDriveConnectPageMount::aSiteWithoutDomainEndsInTheRedMessage() {
    SiteWorld world;
    // With no domain passed as nullopt, the site has nothing to mount.
    world.addSite("111", "Atelier", std::nullopt);
    world.signIn();
    world.showList();
    // The mount button is off, but a tap on the card still tries.
    QTest::mouseClick(world.card("111"), Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_VERIFY(world.redSnack());
    QVERIFY(!world.snackText().isEmpty());
    // This failure is reported as a red snack only, unlike the failures after a yes, which open
    // the error dialog.
    QVERIFY(!world.openDialog("mountErrorDialog"));
    QTRY_VERIFY(!world.page()->mountingId());
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
}

void TestDriveConnectPageMount::aMountThatFailsShowsTheDialogAndCopyKeepsItOpen_data() {
    QTest::addColumn<QByteArray>("mount");
    QTest::addColumn<QString>("shown");
    QTest::newRow("mount ends at once")
        << QByteArray("log=; prev=\nfor a in \"$@\"; do [ \"$prev\" = --log-file ] && log=$a; "
                      "prev=$a; done\necho 'CRITICAL: <b>mount</b> refused' >> \"$log\"\nexit 1\n")
        << "CRITICAL: <b>mount</b> refused";
    // The second row's mount sleeps and never brings the drive up. The message is then expected to
    // contain the fragment given in the row rather than a line from rclone's log.
    QTest::newRow("mount never comes up") << QByteArray("exec sleep 60\n") << "Dettagli in";
}

void TestDriveConnectPageMount::aMountThatFailsShowsTheDialogAndCopyKeepsItOpen() {
    QFETCH(QByteArray, mount);
    QFETCH(QString, shown);
    // The wait for the drive is scaled down, not so far that rclone cannot start in time.
    SiteWorld world(0.2);
    // This replaces the mount program with the row's script body, so the failure comes from a real
    // process.
    world.useRcloneMount(mount);
    world.addSite("121", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    QTest::mouseClick(world.card("121")->mountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(world.openDialog("mountErrorDialog"), 20000);
    auto* dialog = qobject_cast<SelectableTextDialog*>(world.openDialog("mountErrorDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->titleLabel()->text(), QString("Could not mount the disk"));
    const QString text = dialog->textView()->toPlainText();
    // Both rows give a message that starts with the "Bad state: " prefix before the specific
    // detail.
    QVERIFY2(text.startsWith("Bad state: "), qPrintable(text));
    QVERIFY2(text.contains(shown), qPrintable(text));
    QTRY_VERIFY(!world.page()->mountingId());
    QVERIFY(!world.card("121")->look().mounted);

    // The clipboard is cleared first, so the comparison below proves the Copy action wrote the
    // text.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(SiteWorld::action(dialog, "Copy"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // Copy leaves the dialog open and confirms with a snack. Only Cancel closes the dialog.
    QVERIFY(dialog->isVisible());
    QCOMPARE(world.snackText(), QString("Error details copied"));
    QTest::mouseClick(SiteWorld::action(dialog, "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!world.openDialog("mountErrorDialog"));
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
}

void TestDriveConnectPageMount::aSecondTapWhileMountingStartsNothing() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("191", "Bottega", QString("bottega.quelta.example"));
    world.addSite("192", "Studio", QString("studio.quelta.example"));
    world.signIn();
    world.showList();
    QTest::mouseClick(world.card("191")->mountButton(), Qt::LeftButton);
    QTRY_VERIFY(world.page()->mountingId() == QString("191"));
    // The other card's button and a tap on the card that mounts: one mount at a time.
    QTest::mouseClick(world.card("192")->mountButton(), Qt::LeftButton);
    QTest::mouseClick(world.card("191"), Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_VERIFY_WITH_TIMEOUT(world.openSheet(), 40000);
    QTRY_VERIFY(!world.page()->mountingId());
    // The short extra wait gives any late second mount a chance to start before the requests and
    // mounts are counted.
    QTest::qWait(100);
    QCOMPARE(world.api->requests("webdav_access").size(), 1);
    QCOMPARE(DesktopMountService::instance().mounted().size(), 1);
    QVERIFY(!world.card("192")->look().mounted);
}

// "mount" exercises the tap on the mount button, while "explore" exercises the sheet's
// exploreInApp button.
void TestDriveConnectPageMount::aBackendThatNeverAnswersEndsTheSpinner_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("mount") << "mount";
    QTest::newRow("explore in app") << "explore";
}

void TestDriveConnectPageMount::aBackendThatNeverAnswersEndsTheSpinner() {
    QFETCH(QString, road);
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    DemoSite& site = world.addSite("205", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    if (road == "explore") {
        // The "explore" row mounts first so that the sheet with the exploreInApp button is open.
        world.mountFromCard("205");
    }
    // The 30 s bound of the drive access request, scaled down.
    Registry::instance().setTimeScale(0.02);
    // The reply never comes, so only the request's own bound can end it. Scaled by 0.02, the 30 s
    // bound becomes 0.6 s, yet the message still says 30 seconds.
    world.backend.once("POST", FakeSiteApi::route("webdav_access"), FakeReply::neverAnswer());
    const QString timedOut("The request timed out after 30 seconds");
    if (road == "mount") {
        QTest::mouseClick(world.card("205")->mountButton(), Qt::LeftButton);
        QTRY_VERIFY(world.page()->mountingId() == QString("205"));
        QTRY_VERIFY_WITH_TIMEOUT(world.openDialog("mountErrorDialog"), 10000);
        auto* dialog = qobject_cast<SelectableTextDialog*>(world.openDialog("mountErrorDialog"));
        QCOMPARE(dialog->textView()->toPlainText(), timedOut);
        QTRY_VERIFY(!world.page()->mountingId());
        QCOMPARE(world.card("205")->look(), SiteCard::Look{});
        // No mount process may be left running after the timeout.
        QVERIFY(!DesktopMountService::instance().process());
    } else {
        QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
        // Explore uses connectingId, not mountingId, to track the request in progress.
        QTRY_VERIFY(world.page()->connectingId() == QString("205"));
        // On this road the timeout appears as a red snack rather than in the error dialog.
        QTRY_COMPARE_WITH_TIMEOUT(world.snackText(), timedOut, 10000);
        QVERIFY(world.redSnack());
        QVERIFY(!world.page()->connectingId());
        // The card keeps the first flag of its look from the earlier mount, and the other two
        // flags stay false.
        QCOMPARE(world.card("205")->look(), (SiteCard::Look{true, false, false}));
        // The navigator still has the main container on top, so the failure did not navigate away.
        QVERIFY(qobject_cast<DroviMainContainer*>(world.navigator()->top()));
    }
    // The time scale is set on the shared Registry instance, so it is restored to 1.0 here.
    Registry::instance().setTimeScale(1.0);
    // A silent backend says nothing about the saved token: it is kept.
    QCOMPARE(awaitTask(CloudDriveService::savedToken("205")),
             std::optional<QString>(site.drive->password()));
}

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestDriveConnectPageMount)
#include "tst_drive_connect_page_mount.moc"

// The mounted site's sheet: copying, opening the folder and the road into the drive browser,
// with real drives and the real rclone mount.
#include "app/drovi_main_container.h"
#include "app/quelta_app.h"
#include "auth/screens/welcome_page.h"
#include "core/app_error.h"
#include "core/completer.h"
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

namespace {
// The message every reveal of the failing file manager throws; the test looks for it in the
// console after "Action failed: ", and in the snack only while the list lives.
const QString openFailure = QStringLiteral("No file manager opens folders");

// The desktop's file manager: holds each folder it is asked to open until released, then fails.
class FailingFileManager : public LinuxMountTools {
public:
    using LinuxMountTools::LinuxMountTools;
    // Records the path first, so the test can see the open was asked for, then suspends until
    // released completes, and then throws AppError instead of returning, so no bool result is ever
    // produced.
    QCoro::Task<bool> reveal(QString path) override {
        asked.append(path);
        co_await released.wait();
        throw AppError(openFailure);
    }
    // Each path reveal was asked for, in order; the test expects exactly the mount's local path.
    QStringList asked;
    // Completing this resumes every suspended reveal into its throw; until then the folder open
    // stays in flight, which gives the test time to move the list away.
    Completer<bool> released;
};

// Where the site list is while the folder opens.
enum class List { stays, leavesMeanwhile, leftWithTheSheetOpen };
} // namespace

// Registers List as a Qt metatype so QTest::addColumn<List> and QFETCH can carry it as row data.
Q_DECLARE_METATYPE(List)

class TestDriveConnectPageSheet : public QObject {
    Q_OBJECT
private slots:
    void theSheetCopiesTheInstructionsAndThePathAndOpensTheFolder();
    void copyAfterTheSiteWasUnmountedCopiesNothing();
    void aFolderThatNoFileManagerOpensIsToldSo();
    void aFailingFolderOpenIsLoggedAndShownWhileTheListLives_data();
    void aFailingFolderOpenIsLoggedAndShownWhileTheListLives();
    void theSheetOfAListThatLeftCopiesNothing();
    void aFailingRoadIntoTheDriveShowsTheRedMessage();
    void exploreWithATokenReplacedElsewhere_data();
    void exploreWithATokenReplacedElsewhere();
    void exploreInApp_data();
    void exploreInApp();
};

// Walks the sheet's three actions on one mounted site: the agent prompt, the local path and the
// folder open, each of which closes the sheet.
void TestDriveConnectPageSheet::theSheetCopiesTheInstructionsAndThePathAndOpensTheFolder() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("131", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    // mountFromCard leaves the mounted site's sheet open; the click just below relies on it.
    world.mountFromCard("131");
    const QString local = *DesktopMountService::instance().localPathFor("131");

    QTest::mouseClick(world.sheetButton("copyAgentPrompt"), Qt::LeftButton);
    QTRY_VERIFY(!world.openSheet());
    const QString prompt = QGuiApplication::clipboard()->text();
    QVERIFY2(prompt.contains(local), qPrintable(prompt));
    QVERIFY(prompt.contains("bottega.quelta.example"));
    QVERIFY(!prompt.contains(world.sites.front()->drive->password()));
    // It holds no token: clipboard histories may keep it.
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat("x-kde-passwordManagerHint"));
    QCOMPARE(world.snackText(), QString("Prompt for AI Agent copied"));

    // The sheet is reopened here through the page rather than through the card; the card's mounted
    // button is used further down, so both ways in are exercised.
    world.page()->showMountedSiteOptions(world.card("131")->page());
    QTRY_VERIFY(world.openSheet());
    QTest::mouseClick(world.sheetButton("copyLocalPath"), Qt::LeftButton);
    QTRY_VERIFY(!world.openSheet());
    QCOMPARE(QGuiApplication::clipboard()->text(), local);
    QCOMPARE(world.snackText(), QString("Local path copied"));

    QTest::mouseClick(world.card("131")->mountedButton(), Qt::LeftButton);
    QTRY_VERIFY(world.openSheet());
    QTest::mouseClick(world.sheetButton("openFolder"), Qt::LeftButton);
    // The opener received exactly one path, the mount's local one, and the sheet closed on the
    // click.
    QTRY_COMPARE(world.opened(), QStringList{local});
    QVERIFY(!world.openSheet());
}

// Unmounts while the sheet is still open: neither copy button may then touch the clipboard or show
// a snack.
void TestDriveConnectPageSheet::copyAfterTheSiteWasUnmountedCopiesNothing() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("141", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("141");
    // The unmount goes straight through the service, so the sheet from mountFromCard stays open
    // for the click below.
    awaitTask(DesktopMountService::instance().unmountSite("141"));
    // A known clipboard text, so any copy would show as a change.
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(world.sheetButton("copyAgentPrompt"), Qt::LeftButton);
    // A short wait lets any late reaction to the click appear before the checks.
    QTest::qWait(50);
    world.page()->showMountedSiteOptions(world.card("141")->page());
    QTRY_VERIFY(world.openSheet());
    QTest::mouseClick(world.sheetButton("copyLocalPath"), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    QVERIFY(world.snackText().isEmpty());
}

// The desktop's opener ends with 3 when no program takes folders, as xdg-open does.
void TestDriveConnectPageSheet::aFolderThatNoFileManagerOpensIsToldSo() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("214", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("214");
    const QString local = *DesktopMountService::instance().localPathFor("214");
    // The opener becomes a script that appends its first argument to the opened log and exits 3,
    // so the call reaches it and then fails.
    writeFile(world.options.opener,
              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + world.openedLog().toUtf8() + "'\nexit 3\n");
    QTest::mouseClick(world.sheetButton("openFolder"), Qt::LeftButton);
    QTRY_COMPARE(world.opened(), QStringList{local});
    const QString told = "Could not open " + local;
    // The failure reaches the console, after "Action failed: ", and the snack, and both messages
    // name the local path.
    QTRY_VERIFY(world.env.console.contains(QStringLiteral("Action failed: ") + told));
    QCOMPARE(world.snackText(), told);
}

// One row for each place the list can be when the folder open fails.
void TestDriveConnectPageSheet::aFailingFolderOpenIsLoggedAndShownWhileTheListLives_data() {
    QTest::addColumn<List>("list");
    QTest::newRow("the list stays") << List::stays;
    QTest::newRow("the list leaves while the folder opens") << List::leavesMeanwhile;
    QTest::newRow("the list left while the sheet was open") << List::leftWithTheSheetOpen;
}

// The failing file manager holds the folder open while the list may go away. The failure is always
// logged; the snack shows it only when the list stays, and otherwise keeps the text it had before
// the release.
void TestDriveConnectPageSheet::aFailingFolderOpenIsLoggedAndShownWhileTheListLives() {
    QFETCH(List, list);
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    // The failing tools replace the registry's mount tools before anything mounts; the raw pointer
    // stays usable after ownership moves, so the test can check asked and release the open.
    auto tools = std::make_unique<FailingFileManager>(world.options);
    FailingFileManager* fileManager = tools.get();
    Registry::instance().setMountTools(std::move(tools));
    world.addSite("211", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("211");
    const QString local = *DesktopMountService::instance().localPathFor("211");
    // A QPointer clears when the page is deleted, which is how leave() knows the list is gone.
    QPointer<DroviDriveConnectPage> page = world.page();
    // The sheet lies over the window: another screen can take the list's place under it.
    const auto leave = [&] {
        // Replacing the top screen with a bare widget destroys the list page; the QTRY waits until
        // the pointer has cleared.
        world.navigator()->replace(new QWidget);
        QTRY_VERIFY(!page);
    };
    if (list == List::leftWithTheSheetOpen) {
        leave();
        // The sheet outlives the page because it lies over the window.
        QVERIFY(world.openSheet());
    }

    QTest::mouseClick(world.sheetButton("openFolder"), Qt::LeftButton);
    // The open has reached the file manager and now waits in released.
    QTRY_COMPARE(fileManager->asked, QStringList{local});
    QTRY_VERIFY(!world.openSheet());
    if (list == List::leavesMeanwhile) {
        leave();
    }
    // The snack text before the failure, so the rows without a list can show it unchanged.
    const QString before = world.snackText();
    fileManager->released.complete(true);
    QTRY_VERIFY(world.env.console.contains(QStringLiteral("Action failed: ") + openFailure));
    // With List::stays the snack becomes "No file manager opens folders"; in the other two rows it
    // keeps the text it had before.
    QCOMPARE(world.snackText(), list == List::stays ? openFailure : before);
}

void TestDriveConnectPageSheet::theSheetOfAListThatLeftCopiesNothing() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("213", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("213");
    QPointer<DroviDriveConnectPage> page = world.page();
    // The list page is destroyed while the sheet it opened stays over the window.
    world.navigator()->replace(new QWidget);
    QTRY_VERIFY(!page);
    QGuiApplication::clipboard()->setText("before");
    // The copy would take place within the click.
    QTest::mouseClick(world.sheetButton("copyLocalPath"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    // Even with nothing copied the click closes the sheet.
    QTRY_VERIFY(!world.openSheet());
}

// One "ko" reply to the explore turns its feedback into a red snack; no mount error dialog opens,
// page and card leave the connecting state, and the main container stays on top.
void TestDriveConnectPageSheet::aFailingRoadIntoTheDriveShowsTheRedMessage() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("201", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("201");
    // Only the next webdav_access call gets this reply.
    world.backend.once("POST", FakeSiteApi::route("webdav_access"),
                       FakeReply::json(R"({"result":"ko","feedback":"Touchpoint not found"})"));
    QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
    QTRY_COMPARE(world.snackText(), QString("Touchpoint not found"));
    QVERIFY(world.redSnack());
    QVERIFY(!world.openDialog("mountErrorDialog"));
    QVERIFY(!world.page()->connectingId());
    QVERIFY(!world.card("201")->look().connecting);
    QVERIFY(qobject_cast<DroviMainContainer*>(world.navigator()->top()));
}

// The rotation dialog is either cancelled or accepted.
void TestDriveConnectPageSheet::exploreWithATokenReplacedElsewhere_data() {
    QTest::addColumn<bool>("generate");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Generate") << true;
}

void TestDriveConnectPageSheet::exploreWithATokenReplacedElsewhere() {
    QFETCH(bool, generate);
    SKIP_WITHOUT_FUSE();
    // The drives replaced below, with the folder they all serve: they outlive the world.
    std::vector<std::unique_ptr<WebDavServer>> retired;
    SiteWorld world;
    DemoSite& site = world.addSite("207", "Bottega", QString("bottega.quelta.example"));
    // A drive that answers only to the site's current token: each new token restarts it on the
    // same files, and the old token stops at once.
    const auto restartDrive = [&site, &retired](const QString& token) {
        site.drive->stop();
        const QString root = site.drive->root();
        retired.push_back(std::move(site.drive));
        // The new server keeps the old root, so files written earlier stay visible through it.
        site.drive = std::make_unique<WebDavServer>(*site.domain, token, root);
        // An empty URL stands for a server that failed to start.
        return site.drive->start() ? site.drive->url() : QString();
    };
    // Every drive change the fake API makes restarts the drive on the changed token.
    world.api->onDriveChange(
        [restartDrive](const FakeSiteApi::Site& changed) { return restartDrive(changed.token); });
    // The next token the fake API hands out; after Generate it is the one saved and used by the
    // mount.
    world.api->queueTokens({"dummy-token-made-here"});
    world.signIn();
    world.showList();
    world.mountFromCard("207");
    const QString local = *DesktopMountService::instance().localPathFor("207");
    // Before the replacement the mount shows only the site's index.html.
    QCOMPARE(QDir(local).entryList(QDir::Files), QStringList{"index.html"});
    // Another computer replaces the token: the mount's token is dead from now on, and what is
    // written through it stays in its cache.
    world.api->addSite(
        {"207", "Bottega", site.domain, restartDrive("dummy-token-elsewhere"), "hash-only"});
    if (generate) {
        // Only the Generate row writes through the dead mount; that file must reach the server
        // once the token is new.
        QVERIFY(writeFile(local + "/while dead.txt", "written while the token was dead"));
    }

    world.page()->showMountedSiteOptions(world.card("207")->page());
    QTRY_VERIFY(world.openSheet());
    QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
    // If the dialog never opens, the snack text is reported as the reason; the wait is bounded at
    // 20 s.
    QTRY_VERIFY2_WITH_TIMEOUT(world.openDialog("rotationDialog"), qPrintable(world.snackText()),
                              20000);
    AppDialog* dialog = world.openDialog("rotationDialog");
    // The refused token was given up; the server shows no token again.
    QVERIFY(dialog->findChild<QLabel*>("dialogMessage")
                ->text()
                .startsWith("A Cloud Drive token already exists for bottega.quelta.example"));
    // No token is saved for the site any longer.
    QCOMPARE(awaitTask(CloudDriveService::savedToken("207")), std::nullopt);
    QVERIFY(!world.page()->connectingId());
    if (!generate) {
        QTest::mouseClick(SiteWorld::action(dialog, "Cancel"), Qt::LeftButton);
        QTRY_VERIFY(!world.openDialog("rotationDialog"));
        // A short pause shows that nothing follows the cancel: no navigation, no connecting state,
        // no snack.
        QTest::qWait(100);
        QVERIFY(qobject_cast<DroviMainContainer*>(world.navigator()->top()));
        QVERIFY(!world.page()->connectingId());
        QVERIFY(world.snackText().isEmpty());
        // Cancel must never ask the backend for a rotation.
        for (const RecordedRequest& r : world.api->requests("webdav_access")) {
            QVERIFY(!r.form().contains({"rotate", "1"}));
        }
        return;
    }
    QTest::mouseClick(SiteWorld::action(dialog, "Generate"), Qt::LeftButton);
    // Generate ends on the drive browser; the long bound leaves room for the mount to take the new
    // token.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DroviDashboardPage*>(world.navigator()->top()), 40000);
    // The last webdav_access request carries rotate=1.
    QVERIFY(world.api->requests("webdav_access").last().form().contains({"rotate", "1"}));
    QCOMPARE(awaitTask(CloudDriveService::savedToken("207")),
             std::optional<QString>("dummy-token-made-here"));
    // The mount runs on the new token: what it kept reaches the server, and it serves the site.
    auto& mounts = DesktopMountService::instance();
    QVERIFY(mounts.isMountedPage("207"));
    // Only this site is mounted, so first() is its credentials.
    QCOMPARE(mounts.mounted().first().token, QString("dummy-token-made-here"));
    // The file kept in the mount's cache while the token was dead reaches the server once the
    // mount runs on the new token.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(site.drive->filePath("while dead.txt")),
                              QByteArray("written while the token was dead"), 30000);
    QCOMPARE(readFile(*mounts.localPathFor("207") + "/index.html"),
             QByteArray("<h1>Bottega</h1>\n"));
    // The token change still leaves a single rclone mount on the configuration.
    QCOMPARE(rcloneMountsOf(world.options.supportDir + "/rclone.conf").size(), 1);
}

// Three starting points for the road into the drive browser.
void TestDriveConnectPageSheet::exploreInApp_data() {
    QTest::addColumn<QString>("from");
    QTest::newRow("the root list") << "root";
    QTest::newRow("a list over the drive browser") << "driveBrowser";
    QTest::newRow("the home after a sign-up") << "signUp";
}

// Explores a mounted site from each starting point and checks where the navigator stack ends.
void TestDriveConnectPageSheet::exploreInApp() {
    QFETCH(QString, from);
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("171", "Bottega", QString("bottega.quelta.example"));
    world.addSite("172", "Studio", QString("studio.quelta.example"));
    world.signIn();
    world.show();
    Navigator* navigator = world.navigator();
    if (from == "signUp") {
        // After a sign-up the home replaces only the sign-up screen: the welcome screen stays.
        navigator->pushAndRemoveAll(new WelcomePage);
        // The stack is now the welcome screen with the main container over it.
        navigator->push(new DroviMainContainer);
    }
    QTRY_VERIFY(world.page() && !world.page()->loading());
    QTRY_VERIFY(world.card("171")->isVisible());
    // In the drive browser row, 171 is mounted first to reach the browser, so the explore that
    // follows is of 172.
    const QString id = from == "driveBrowser" ? QString("172") : QString("171");
    if (from == "driveBrowser") {
        world.mountFromCard("171");
        QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<DroviDashboardPage*>(navigator->top()));
        // Kept so that, after the new list restores, the same rclone process can be shown still
        // running.
        QProcess* const mount = DesktopMountService::instance().process();
        const qsizetype resolved = world.api->requests("webdav_access").size();
        // The switch button pushes a new list over the drive browser, hence depth 2.
        QTest::mouseClick(navigator->top()->findChild<QToolButton*>("switchSiteButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(world.page() && !world.page()->loading());
        QTRY_VERIFY(world.card("172")->isVisible());
        QCOMPARE(navigator->depth(), 2);
        // The new list's restore finds the remembered site mounted and leaves the mount alone.
        QTRY_VERIFY(world.card("171")->look().mounted);
        // A pause gives the restore time to act, so an unchanged process and request count show it
        // did nothing.
        QTest::qWait(200);
        QCOMPARE(DesktopMountService::instance().process(), mount);
        QCOMPARE(world.api->requests("webdav_access").size(), resolved);
    }
    const int depthBefore = navigator->depth();
    // The screen under the list, or null when the list is the only screen; in the drive browser
    // row it must be the top after the explore.
    QWidget* below = depthBefore > 1 ? navigator->screens().at(depthBefore - 2) : nullptr;
    world.mountFromCard(id);
    QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
    // WebDAVService switches to the explored site before the browser shows it.
    QTRY_VERIFY(WebDAVService::instance().pageId() == id);
    QTRY_VERIFY(qobject_cast<DroviDashboardPage*>(navigator->top()));
    auto* drive = qobject_cast<DroviDashboardPage*>(navigator->top());
    QTRY_COMPARE(drive->findChild<ElidedLabel*>("dashboardSite")->text(),
                 QString(id == "171" ? "Bottega" : "Studio"));
    if (from == "driveBrowser") {
        QCOMPARE(navigator->depth(), 1); // the list closed over the drive screen below it
        QCOMPARE(navigator->top(), below);
    } else {
        // Otherwise the drive browser takes the list's place at the same depth.
        QCOMPARE(navigator->depth(), depthBefore);
        if (from == "signUp") {
            QVERIFY(qobject_cast<WelcomePage*>(navigator->screens().first()));
        }
    }
    // In every row the list page no longer exists.
    QVERIFY(!world.page());
}

QTEST_MAIN(TestDriveConnectPageSheet)
#include "tst_drive_connect_page_sheet.moc"

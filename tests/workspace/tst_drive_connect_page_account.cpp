// The site list's account buttons: launch at login and sign-out.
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
#include "support/skip_or_fail.h"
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
using TestFiles::writeFile;

namespace {

// The real autostart entry, switched only after a pause, so that a second press can come while
// the first is still under way. Records each switch as it is asked for.
class SlowLaunchAtLogin : public LaunchAtLogin {
public:
    // Sets up the wrapped entry right away, so isEnabled and both switches act on a configured
    // entry even if setup is never called on the wrapper.
    SlowLaunchAtLogin() {
        _real.setup(QStringLiteral("Quelta Drovi"), QStringLiteral("/opt/quelta/quelta-drovi"));
    }
    // Forwards to the wrapped entry, so a later setup call replaces the name and path given in the
    // constructor.
    void setup(const QString& appName, const QString& appPath) override {
        _real.setup(appName, appPath);
    }
    // State reads pass straight through with no pause and are not recorded, so asked holds only
    // switch requests.
    QCoro::Task<bool> isEnabled() override { return _real.isEnabled(); }
    // The request is recorded before the first suspension, so asked shows it as soon as the click
    // starts the switch, while done rises only after the 300 ms pause and the real write have both
    // completed.
    QCoro::Task<void> enable() override {
        asked.append(QStringLiteral("enable"));
        co_await QCoro::sleepFor(300ms);
        co_await _real.enable();
        ++done;
    }
    // Mirrors enable: recorded at once, counted in done only after the pause and the real removal.
    QCoro::Task<void> disable() override {
        asked.append(QStringLiteral("disable"));
        co_await QCoro::sleepFor(300ms);
        co_await _real.disable();
        ++done;
    }
    // Gives the test direct access to the wrapped entry, so it can set the starting state and
    // check the result without adding entries to asked.
    XdgLaunchAtLogin& real() { return _real; }

    // One entry per requested switch, in the order the requests started.
    QStringList asked;
    // Number of switches that have fully finished; the test expects 0 right after two clicks and 2
    // once both pauses have passed.
    int done = 0;

private:
    XdgLaunchAtLogin _real;
};

} // namespace

// Each private slot is a Qt Test function, and each *_data slot supplies the rows for the slot of
// the same name; every test builds its own SiteWorld.
class TestDriveConnectPageAccount : public QObject {
    Q_OBJECT
private slots:
    void launchAtLogin_data();
    void launchAtLogin();
    void twoLaunchPressesInFlightSwitchTheSameWay_data();
    void twoLaunchPressesInFlightSwitchTheSameWay();
    void signOut();
    void cancelledSignOutChangesNothing();
};

// The second row blocks the autostart folder, so writing the entry fails and the page has to
// report the failure.
void TestDriveConnectPageAccount::launchAtLogin_data() {
    QTest::addColumn<bool>("writable");
    QTest::newRow("writable autostart folder") << true;
    QTest::newRow("unwritable autostart folder") << false;
}

void TestDriveConnectPageAccount::launchAtLogin() {
    QFETCH(bool, writable);
    SiteWorld world;
    // A plain file at the folder's path means the entry cannot be created under it.
    if (!writable) {
        // The autostart folder's place is taken by a plain file.
        QVERIFY(writeFile(world.root.filePath("xdg/autostart"), "not a folder"));
    }
    world.signIn();
    world.showList();
    DroviDriveConnectPage* page = world.page();
    auto* button = page->findChild<QToolButton*>("launchAtLoginButton");
    // A fresh world starts with launch at login off, so the first click asks to turn it on.
    QVERIFY(!page->launchAtLogin());
    QTest::mouseClick(button, Qt::LeftButton);
    if (!writable) {
        // The switch runs asynchronously, so the result is polled; on failure the page shows a red
        // snack and leaves both its flag and the button's "on" property off.
        QTRY_VERIFY(world.redSnack());
        QVERIFY(!world.snackText().isEmpty());
        QVERIFY(!page->launchAtLogin());
        QVERIFY(!button->property("on").toBool());
        return;
    }
    QTRY_COMPARE(world.snackText(), QString("Quelta Drovi will open automatically at login"));
    QVERIFY(!world.redSnack());
    QVERIFY(page->launchAtLogin());
    QVERIFY(button->property("on").toBool());
    // Checks the file itself, not only the page's flag: the entry on disk carries the application
    // path.
    QVERIFY(readFile(world.autostartEntry()).contains("/opt/quelta/quelta-drovi"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(world.snackText(), QString("Automatic launch at login turned off"));
    QVERIFY(!page->launchAtLogin());
    QVERIFY(!QFileInfo::exists(world.autostartEntry()));

    // A new site list reads the entry's state.
    awaitTask(world.launchAtLogin->enable());
    world.app.reset();
    world.showList();
    QTRY_VERIFY(world.page()->launchAtLogin());
}

// Each row gives the starting state; both presses are expected to switch to the opposite one.
void TestDriveConnectPageAccount::twoLaunchPressesInFlightSwitchTheSameWay_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("both turn it on") << false;
    QTest::newRow("both turn it off") << true;
}

void TestDriveConnectPageAccount::twoLaunchPressesInFlightSwitchTheSameWay() {
    QFETCH(bool, on);
    SiteWorld world;
    // The raw pointer is taken before the move, because slow is empty once the registry has taken
    // it.
    auto slow = std::make_unique<SlowLaunchAtLogin>();
    SlowLaunchAtLogin* facility = slow.get();
    world.launchAtLogin = &facility->real();
    Registry::instance().setLaunchAtLogin(std::move(slow));
    // The starting state is set on the wrapped entry directly, so this does not appear in asked.
    if (on) {
        awaitTask(facility->real().enable());
    }
    world.signIn();
    world.showList();
    DroviDriveConnectPage* page = world.page();
    // Waits for the page to finish reading the starting state, so both clicks are judged against
    // it.
    QTRY_COMPARE(page->launchAtLogin(), on);
    auto* button = page->findChild<QToolButton*>("launchAtLoginButton");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The second press came before the first had finished: both take the same target.
    const QString target = on ? "disable" : "enable";
    QCOMPARE(facility->asked, QStringList({target, target}));
    // Both switches are still inside their 300 ms pause here, which proves the second click
    // arrived while the first was in flight.
    QCOMPARE(facility->done, 0);
    QTRY_COMPARE(facility->done, 2);
    QTRY_COMPARE(world.snackText(), QString(on ? "Automatic launch at login turned off"
                                               : "Quelta Drovi will open automatically at login"));
    QVERIFY(!world.redSnack());
    QCOMPARE(page->launchAtLogin(), !on);
    QCOMPARE(button->property("on").toBool(), !on);
    // The end state is checked three ways: the page's flag and button, the file on disk, and a
    // fresh read from the wrapped entry.
    QCOMPARE(QFileInfo::exists(world.autostartEntry()), !on);
    QCOMPARE(awaitTask(facility->real().isEnabled()), !on);
}

// Needs FUSE for the mount and a session bus for the keychain store; the site is mounted first so
// sign-out has a mount to undo.
void TestDriveConnectPageAccount::signOut() {
    SKIP_WITHOUT_FUSE();
    SKIP_OR_FAIL_WITHOUT(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                         "no session bus: run under scripts/with-keyring");
    SiteWorld world(1.0, true);
    world.addSite("161", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("161");
    QTest::mouseClick(world.sheetButton("copyLocalPath"), Qt::LeftButton);
    QTest::mouseClick(world.page()->findChild<QToolButton*>("logoutButton"), Qt::LeftButton);
    QTRY_VERIFY(world.openDialog("logoutDialog"));
    AppDialog* dialog = world.openDialog("logoutDialog");
    QCOMPARE(dialog->titleLabel()->text(), QString("Logout"));
    QTest::mouseClick(SiteWorld::action(dialog, "Logout"), Qt::LeftButton);
    // Waits up to 20 seconds for the navigator to hold only the welcome page.
    QTRY_VERIFY_WITH_TIMEOUT(world.navigator()->depth() == 1 &&
                                 qobject_cast<WelcomePage*>(world.navigator()->top()),
                             20000);
    QVERIFY(!DesktopMountService::instance().process());
    // Compared against an optional holding an empty list, so the settings key has to be present
    // and empty, not removed.
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{}));
    SecureStore& secure = Registry::instance().secureStore();
    // An empty optional from the store means the login key was deleted.
    QCOMPARE(awaitTask(secure.read("login_key")), std::optional<QString>());
    QVERIFY(!world.env.settings().contains("user_id"));
    QVERIFY(!ProfileStore::instance().profile());
    // The drive token stays in the real Secret Service for the next sign-in.
    QCOMPARE(awaitTask(secure.read(CloudDriveService::tokenKey("161"))),
             std::optional(world.sites.front()->drive->password()));
    // The token is removed by hand at the end because the keychain store outlives this test's
    // world.
    awaitTask(secure.remove(CloudDriveService::tokenKey("161")));
}

// Cancelling has to close the dialog and leave the main container on top, with the login key and
// the profile still in place.
void TestDriveConnectPageAccount::cancelledSignOutChangesNothing() {
    SiteWorld world;
    world.signIn();
    world.showList();
    QTest::mouseClick(world.page()->findChild<QToolButton*>("logoutButton"), Qt::LeftButton);
    QTRY_VERIFY(world.openDialog("logoutDialog"));
    QTest::mouseClick(SiteWorld::action(world.openDialog("logoutDialog"), "Cancel"),
                      Qt::LeftButton);
    QTRY_VERIFY(!world.openDialog("logoutDialog"));
    QVERIFY(qobject_cast<DroviMainContainer*>(world.navigator()->top()));
    QVERIFY(awaitTask(Registry::instance().secureStore().read("login_key")).has_value());
    QVERIFY(ProfileStore::instance().profile().has_value());
}

QTEST_MAIN(TestDriveConnectPageAccount)
#include "tst_drive_connect_page_account.moc"

// The site list as the signed-in user sees it: the real screens over real HTTP against the
// stand-in backend, real WebDAV drives (rclone serve webdav) and the real rclone mount.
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
#include "support/test_env.h"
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

namespace {

// Returns the whole content, or an empty array when the file cannot be opened, so a missing file
// fails a content comparison instead of stopping the case.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, then replaces any content. QVERIFY inside this void helper
// returns from the helper on failure and records it in the running test. With executable set, only
// the owner may read, write and run the file, enough for the shell scripts written below to be
// run.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    if (executable) {
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

using MountTable::rcloneMountsOf;

// The real mount needs both the FUSE device and fusermount3 on the PATH; cases that mount skip
// through SKIP_WITHOUT_FUSE when either is missing.
bool fuseAvailable() {
    return QFileInfo::exists("/dev/fuse") &&
           !QStandardPaths::findExecutable("fusermount3").isEmpty();
}

// One demo site: its record at the backend and its real drive.
struct DemoSite {
    QString id;
    QString title;
    // No domain means the card shows the amber line and no drive is made for the site.
    std::optional<QString> domain;
    // Null when the site was added without a drive or without a domain.
    std::unique_ptr<WebDavServer> drive;
};

// The signed-in program on screen over a world of its own: settings and secure store, the
// stand-in backend with its site API, real drives, mount folders, an autostart folder and a
// file manager that records what it was asked to open. Whatever a case does, it leaves no
// rclone and no mount behind.
class SiteWorld {
public:
    // Builds everything inside root, in an order later steps need: the secure store is replaced
    // before any token is written, the site API is made over the backend, and the mount options
    // point into root before the tools are installed with them. XDG_CONFIG_HOME is saved before it
    // is redirected, so the destructor can restore it, and the autostart entry lands under
    // root/xdg.
    explicit SiteWorld(double timeScale = 1.0, bool realKeyring = false) : env(timeScale) {
        if (realKeyring) {
            Registry::instance().setSecureStore(
                std::make_unique<KeychainSecureStore>(QStringLiteral("Quelta Drovi Test")));
        }
        backend.useAsHosts();
        api = std::make_unique<FakeSiteApi>(backend);
        options = LinuxMountTools::Options::defaults();
        options.supportDir = root.filePath("config/Quelta Drovi");
        options.mountFolders = {root.filePath("home/Quelta Drovi"),
                                root.filePath("home/Quelta Drovi 2")};
        options.opener = root.filePath("bin/open-folder");
        // The open-folder program is a shell script that appends its first argument as one line to
        // the log that opened() reads back.
        writeFile(options.opener,
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedLog().toUtf8() + "'\n", true);
        installMountTools();
        savedXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", root.filePath("xdg").toUtf8());
        auto launch = std::make_unique<XdgLaunchAtLogin>();
        launch->setup(QStringLiteral("Quelta Drovi"), QStringLiteral("/opt/quelta/quelta-drovi"));
        // The raw pointer is taken before the move hands ownership to the registry; after the move
        // launch is empty.
        launchAtLogin = launch.get();
        Registry::instance().setLaunchAtLogin(std::move(launch));
        FlavorValues values;
        values.appName = QStringLiteral("Quelta Drovi");
        // Each call builds a new main container as the home screen.
        values.home = [] {
            return new DroviMainContainer;
        };
        FlavorConfig::initialize(values);
    }

    // Tears down in order: the program first, so no screen reacts while the mounts end; then every
    // site is unmounted and the service waits for its rclone to stop.
    ~SiteWorld() {
        app.reset();
        auto& service = DesktopMountService::instance();
        try {
            awaitTask(service.unmountAll());
            awaitTask(service._awaitStopped());
        } catch (...) {
            // Changes that cannot leave keep the mount: it is ended below, so the service
            // forgets it, or the next case would find it.
            service._abandon();
        }
        // Clears whatever rclone mounts still use this world's config and mount folders, an
        // abandoned one included, so the next case starts with none.
        MountTable::clear(options.supportDir + "/rclone.conf", options.mountFolders);
        FlavorConfig::reset();
        // A null value means the variable was unset before, so it is removed rather than set to an
        // empty value.
        if (savedXdg.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", savedXdg);
        }
    }

    // Cases that change options call this afterwards, making new mount tools from the changed
    // options and handing them to the registry.
    void installMountTools() {
        Registry::instance().setMountTools(std::make_unique<LinuxMountTools>(options));
    }

    // An rclone that obscures for real but whose mount runs the shell text `mount` instead.
    void useRcloneMount(const QByteArray& mount) {
        // The script runs the real rclone for obscure, so passwords in the config are obscured by
        // rclone itself, and for any other command runs the given shell text with the same
        // arguments.
        const QString bin = root.filePath("stub");
        writeFile(bin + "/rclone",
                  "#!/bin/sh\n[ \"$1\" = obscure ] && exec /usr/bin/rclone \"$@\"\n" + mount, true);
        // Pointing programDir at the script's folder makes the reinstalled tools run it as rclone.
        options.programDir = bin;
        installMountTools();
    }

    // A site at the backend. With a drive, a real WebDAV server whose password is `token`;
    // `saved` puts that token in the secure store as an earlier connection would have.
    DemoSite& addSite(const QString& id, const QString& title, std::optional<QString> domain,
                      bool saved = true, bool withDrive = true) {
        // The token is derived from the id, so each site's drive accepts its own password. A drive
        // is made only when asked for and when there is a domain; if it fails to start, the case
        // goes on and fails later at the mount.
        auto site = std::make_unique<DemoSite>();
        site->id = id;
        site->title = title;
        site->domain = domain;
        const QString token = QStringLiteral("token-of-") + id;
        if (withDrive && domain) {
            site->drive = std::make_unique<WebDavServer>(*domain, token);
            writeFile(site->drive->filePath("index.html"), "<h1>" + title.toUtf8() + "</h1>\n");
            if (!site->drive->start()) {
                qWarning() << "drive did not start:" << site->drive->errorString();
            }
        }
        // The backend keeps only the hash of a token it showed before.
        api->addSite({id, title, domain, site->drive ? site->drive->url() : QString(),
                      QStringLiteral("hash-only")});
        // Only a site with a drive gets its token saved, so saved has no effect for sites that
        // exist only in the list.
        if (saved && site->drive) {
            awaitTask(
                Registry::instance().secureStore().write(CloudDriveService::tokenKey(id), token));
        }
        // Sites are held by unique_ptr, so the returned reference stays valid when later sites
        // grow the vector.
        sites.push_back(std::move(site));
        return *sites.back();
    }

    // A null email leaves no profile at all, while an empty one gives a profile with an empty
    // email; the header case tells the two apart.
    void signIn(const QString& email = QStringLiteral("owner@quelta.example")) {
        awaitTask(Registry::instance().secureStore().write("login_key", "login-key-1"));
        // The login key and user id are what a signed-in start finds; the sign-out case checks
        // that both are gone afterwards.
        env.settings().setInt("user_id", 77);
        if (!email.isNull()) {
            QCborMap json;
            json.insert(QStringLiteral("email"), email);
            awaitTask(ProfileStore::instance().setProfile(Profile::fromJson(json)));
        }
    }

    void remember(const QStringList& ids) {
        env.settings().setStringList(QStringLiteral("drovi_desktop_mounted_pages"), ids);
    }

    void show(bool dark = false) {
        // 2 selects the dark theme and 1 the light one; ThemeStore reads the setting at init,
        // before the program is built.
        env.settings().setInt(QStringLiteral("app_theme_mode"), dark ? 2 : 1);
        awaitTask(ThemeStore::instance().init());
        app = std::make_unique<QueltaApp>(true);
        app->resize(1000, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    }

    // Shows the program and waits for the site list to finish loading.
    void showList(bool dark = false) {
        show(dark);
        // The page may not exist yet when show returns, so the wait checks for it before reading
        // its loading flag.
        QTRY_VERIFY(page() && !page()->loading);
        // Cards added to a shown list appear at the next turn of the event loop.
        const QList<SiteCard*> cards = page()->cards();
        QTRY_VERIFY(
            std::all_of(cards.begin(), cards.end(), [](SiteCard* c) { return c->isVisible(); }));
    }

    Navigator* navigator() const { return app->navigator(); }
    // Screens the navigator has let go of may still be children of the app; only a page the
    // navigator still counts as alive and that is shown is returned, otherwise null.
    DroviDriveConnectPage* page() const {
        const QList<DroviDriveConnectPage*> pages = app->findChildren<DroviDriveConnectPage*>();
        for (auto* p : pages) {
            if (Navigator::isAlive(p) && p->isVisible()) {
                return p;
            }
        }
        return nullptr;
    }
    // Looks the card up by site id among the shown page's cards; null when no card has that id.
    SiteCard* card(const QString& id) const {
        for (SiteCard* c : page()->cards()) {
            if (c->page().id == id) {
                return c;
            }
        }
        return nullptr;
    }
    template <typename T = QPushButton> T* sheetButton(const QString& name) const {
        BottomSheet* sheet = openSheet();
        return sheet ? sheet->findChild<T*>(name) : nullptr;
    }
    // The first visible bottom sheet in the window, or null when none is shown.
    BottomSheet* openSheet() const {
        for (auto* sheet : app->window()->findChildren<BottomSheet*>()) {
            if (sheet->isVisible()) {
                return sheet;
            }
        }
        return nullptr;
    }
    // Matches both object name and visibility, so a dialog already closed does not count as open.
    AppDialog* openDialog(const QString& name) const {
        for (auto* dialog : app->window()->findChildren<AppDialog*>()) {
            if (dialog->isVisible() && dialog->objectName() == name) {
                return dialog;
            }
        }
        return nullptr;
    }
    // Finds a dialog's action button by its shown text; null when none matches.
    static QPushButton* action(AppDialog* dialog, const QString& text) {
        for (QPushButton* a : dialog->actions()) {
            if (a->text() == text) {
                return a;
            }
        }
        return nullptr;
    }
    // The messenger's current snack bar, whose text and colour the cases check.
    SnackBar* snack() const { return app->messenger()->current(); }
    QString snackText() const { return snack() ? snack()->message() : QString(); }
    // Red snacks are told apart from plain ones by their background colour alone.
    bool redSnack() const { return snack() && snack()->background() == QColor(0xDC2626); }

    // Mounts a site from its card and waits for its sheet.
    void mountFromCard(const QString& id) {
        // The sheet opens only after a real mount, which may take long, hence the 40 s wait; the
        // service must then list the site as mounted.
        QTest::mouseClick(card(id)->mountButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openSheet(), 40000);
        QVERIFY(DesktopMountService::instance().isMountedPage(id));
    }

    // One entry per call of the open-folder script, in call order, with empty lines dropped.
    QStringList opened() const {
        return QString::fromUtf8(readFile(openedLog())).split('\n', Qt::SkipEmptyParts);
    }
    QString openedLog() const { return root.filePath("opened.txt"); }
    // Path of the entry the XDG facility writes under the redirected config folder.
    QString autostartEntry() const { return launchAtLogin->entryPath(); }

    // Screenshots are saved only when the artifacts folder is set; elsewhere this does nothing.
    void saveShot(const QString& name) const {
        const QString dir = qEnvironmentVariable("QUELTA_TEST_ARTIFACTS");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(app->window()->grab().save(QDir(dir).filePath(name)));
        }
    }

    // Declared first, so the temporary folder exists before the members that use it and is removed
    // only after all of them are destroyed.
    QTemporaryDir root;
    // Its time scale shortens the program's waits and request bounds: 0.02 turns a 30 s bound into
    // 0.6 s.
    TestEnv env;
    FakeBackend backend;
    std::unique_ptr<FakeSiteApi> api;
    LinuxMountTools::Options options;
    // Not owned: the registry owns the facility, and this pointer is used only to read its entry
    // path.
    XdgLaunchAtLogin* launchAtLogin = nullptr;
    std::vector<std::unique_ptr<DemoSite>> sites;
    QByteArray savedXdg;
    // Declared last, so it would be destroyed first even if the destructor did not reset it
    // already.
    std::unique_ptr<QueltaApp> app;
};

// The real autostart entry, switched only after a pause, so that a second press can come while
// the first is still under way. Records each switch as it is asked for.
class SlowLaunchAtLogin : public LaunchAtLogin {
public:
    // The wrapped facility is set up at once, so its entry path is known before any press.
    SlowLaunchAtLogin() {
        _real.setup(QStringLiteral("Quelta Drovi"), QStringLiteral("/opt/quelta/quelta-drovi"));
    }
    void setup(const QString& appName, const QString& appPath) override {
        _real.setup(appName, appPath);
    }
    QCoro::Task<bool> isEnabled() override { return _real.isEnabled(); }
    // asked grows at the call, before the pause, while done grows only after the real switch, so
    // within the 300 ms a case sees both presses asked and none done.
    QCoro::Task<void> enable() override {
        asked.append(QStringLiteral("enable"));
        co_await QCoro::sleepFor(300ms);
        co_await _real.enable();
        ++done;
    }
    // The same order as enable: recorded, paused, switched, then counted.
    QCoro::Task<void> disable() override {
        asked.append(QStringLiteral("disable"));
        co_await QCoro::sleepFor(300ms);
        co_await _real.disable();
        ++done;
    }
    // Lets a case switch or read the wrapped facility directly, without the pause and without
    // being recorded.
    XdgLaunchAtLogin& real() { return _real; }

    QStringList asked;
    int done = 0;

private:
    XdgLaunchAtLogin _real;
};

// QSKIP ends the calling test function, so a case expands this before it builds any world or
// mounts anything.
#define SKIP_WITHOUT_FUSE()                                                                        \
    if (!fuseAvailable())                                                                          \
    QSKIP("no /dev/fuse or fusermount3 on this machine: the real mount cannot run")

} // namespace

class TestDriveConnectPage : public QObject {
    Q_OBJECT
private slots:
    void theListShowsEverySiteInOrderWithItsDomainOrTheAmberLine();
    void blankAndLongTitlesAndDomains_data();
    void blankAndLongTitlesAndDomains();
    void oddSiteRecordsFromTheBackend_data();
    void oddSiteRecordsFromTheBackend();
    void theHeaderShowsTheEmailOnlyWhenThereIsOne_data();
    void theHeaderShowsTheEmailOnlyWhenThereIsOne();
    void anEmailThatArrivesLaterShowsAtTheNextRedraw();
    void theHeaderButtonsStayVisibleUnderTheMouse_data();
    void theHeaderButtonsStayVisibleUnderTheMouse();
    void aFailingLoadShowsTheErrorAndRetryLoadsAgain_data();
    void aFailingLoadShowsTheErrorAndRetryLoadsAgain();
    void noSitesShowTheEmptyStateAndRefreshLoadsAgain();
    void pullingTheListReloadsIt();
    void draggingACardDownReloadsWithoutATap();
    void restoreMountsTheRememberedSitesTogether();
    void anEarlierRunsMountIsStoppedBeforeTheRestore_data();
    void anEarlierRunsMountIsStoppedBeforeTheRestore();
    void aRestoreWhoseMountNeverComesUpEndsQuietly();
    void aRememberedSiteThatIsGoneIsSkippedQuietly_data();
    void aRememberedSiteThatIsGoneIsSkippedQuietly();
    void aDamagedRememberedListShowsTheErrorState();
    void mountWithTheSavedToken();
    void theNewTokenQuestion_data();
    void theNewTokenQuestion();
    void missingToolsShowTheirRedMessage_data();
    void missingToolsShowTheirRedMessage();
    void aSiteWithoutDomainEndsInTheRedMessage();
    void aMountThatFailsShowsTheDialogAndCopyKeepsItOpen_data();
    void aMountThatFailsShowsTheDialogAndCopyKeepsItOpen();
    void aSecondTapWhileMountingStartsNothing();
    void aMountFromACardDuringTheRestoreWaitsItsTurn();
    void aFailingRoadIntoTheDriveShowsTheRedMessage();
    void exploreWithATokenReplacedElsewhere_data();
    void exploreWithATokenReplacedElsewhere();
    void aBackendThatNeverAnswersEndsTheSpinner_data();
    void aBackendThatNeverAnswersEndsTheSpinner();
    void theSheetCopiesTheInstructionsAndThePathAndOpensTheFolder();
    void copyAfterTheSiteWasUnmountedCopiesNothing();
    void unmountingTheLastSiteEndsTheMount();
    void changesThatCannotLeaveKeepTheMountAndSaySo_data();
    void changesThatCannotLeaveKeepTheMountAndSaySo();
    void launchAtLogin_data();
    void launchAtLogin();
    void twoLaunchPressesInFlightSwitchTheSameWay_data();
    void twoLaunchPressesInFlightSwitchTheSameWay();
    void signOut();
    void cancelledSignOutChangesNothing();
    void exploreInApp_data();
    void exploreInApp();
    void screenshots_data();
    void screenshots();
};

// Cards follow the backend's order, 11, 12, 13, not the titles' order, which would put Atelier
// first. Sites 11 and 13 have domains but no drive: the list needs only their records.
void TestDriveConnectPage::theListShowsEverySiteInOrderWithItsDomainOrTheAmberLine() {
    SiteWorld world;
    world.addSite("11", "Bottega", QString("bottega.quelta.example"), true, false);
    world.addSite("12", "Atelier", std::nullopt);
    world.addSite("13", "Studio", QString("studio.quelta.example"), true, false);
    world.signIn();
    world.showList();
    QCOMPARE(world.page()->cards().size(), 3);
    QStringList order;
    for (SiteCard* card : world.page()->cards()) {
        order.append(card->page().id);
    }
    QCOMPARE(order, QStringList({"11", "12", "13"}));
    // Without a domain the card shows the amber line and its mount button is off.
    auto* domain = world.card("12")->findChild<ElidedLabel*>("siteDomain");
    QCOMPARE(domain->text(), QString("No domain connected yet"));
    QCOMPARE(domain->color(), QColor(0xD9, 0x77, 0x06));
    QVERIFY(!world.card("12")->mountButton()->isEnabled());
    QCOMPARE(world.card("11")->findChild<ElidedLabel*>("siteDomain")->text(),
             QString("bottega.quelta.example"));
    QVERIFY(world.card("11")->mountButton()->isEnabled());
    // An unmounted site shows the folder_shared icon; a mounted one shows storage, as the restore
    // case checks.
    QCOMPARE(world.card("11")->findChild<QLabel*>("siteIcon")->property("icon").toString(),
             QString("folder_shared"));
}

// A domain of spaces counts as none; an empty, rich-text or very long title must still show as
// given and fit the window.
void TestDriveConnectPage::blankAndLongTitlesAndDomains_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("hasDomain");
    const QString longText = QString("very-long-name-").repeated(40);
    QTest::newRow("blank domain") << "Shop"
                                  << "   " << false;
    QTest::newRow("empty title") << ""
                                 << "shop.quelta.example" << true;
    QTest::newRow("rich text title") << "<b>Shop</b>"
                                     << "shop.quelta.example" << true;
    QTest::newRow("very long") << longText << longText + ".example" << true;
}

void TestDriveConnectPage::blankAndLongTitlesAndDomains() {
    QFETCH(QString, title);
    QFETCH(QString, domain);
    QFETCH(bool, hasDomain);
    SiteWorld world;
    // Not saved and with no drive: the case needs the card and the sheet, not a mount.
    world.addSite("21", title, domain, false, false);
    world.signIn();
    world.showList();
    SiteCard* card = world.card("21");
    QVERIFY(card);
    auto* titleLabel = card->findChild<ElidedLabel*>("siteTitle");
    QCOMPARE(titleLabel->text(), title);
    // The card stays within the window, whatever the length of its texts.
    QVERIFY(card->width() <= world.app->width());
    // shownText is the elided text: never longer than the title and never wider than the label.
    QVERIFY(titleLabel->shownText().size() <= title.size());
    QVERIFY(titleLabel->fontMetrics().horizontalAdvance(titleLabel->shownText()) <=
            titleLabel->width());
    QCOMPARE(card->mountButton()->isEnabled(), hasDomain);
    // A kept domain is shown trimmed on the card.
    QCOMPARE(card->findChild<ElidedLabel*>("siteDomain")->text(),
             hasDomain ? domain.trimmed() : QString("No domain connected yet"));

    // The mounted site's sheet keeps the texts as they are, within the window.
    world.page()->_showMountedSiteOptions(card->page());
    QTRY_VERIFY(world.openSheet());
    BottomSheet* sheet = world.openSheet();
    // A short wait before the panel and its labels are measured.
    QTest::qWait(50);
    QVERIFY(sheet->panel()->width() <= world.app->width());
    for (const char* name : {"sheetTitle", "sheetDomain"}) {
        auto* label = sheet->findChild<ElidedLabel*>(name);
        // The sheet keeps the domain exactly as given, untrimmed, unlike the card.
        QCOMPARE(label->text(), QString(name) == "sheetTitle" ? title : domain);
        QVERIFY(label->fontMetrics().horizontalAdvance(label->shownText()) <= label->width());
    }
    QVERIFY(sheet->findChild<QLabel*>("mountedBadge")->isVisible());
}

// Each row's entries are spliced into the pages array of one reply. Missing or null titles fall
// back to No Name, numbers show as text, a domain of whitespace counts as none, and entries that
// are not objects or lack a non-empty id are dropped, leaving one card.
void TestDriveConnectPage::oddSiteRecordsFromTheBackend_data() {
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("domain");
    QTest::newRow("no title") << QByteArray(R"({"id":"22","domain":"shop.quelta.example"})")
                              << "No Name"
                              << "shop.quelta.example";
    QTest::newRow("null title and domain")
        << QByteArray(R"({"id":"22","title":null,"domain":null})") << "No Name"
        << "";
    QTest::newRow("numbers") << QByteArray(R"({"id":22,"title":2026,"domain":404})") << "2026"
                             << "404";
    QTest::newRow("domain of tabs and line breaks")
        << QByteArray(R"({"id":"22","title":"Shop","domain":" \t\r\n "})") << "Shop"
        << "";
    QTest::newRow("title over two lines")
        << QByteArray(R"({"id":"22","title":"Shop\nand more","domain":"shop.quelta.example"})")
        << "Shop\nand more"
        << "shop.quelta.example";
    QTest::newRow("unreadable entries around the site")
        << QByteArray(R"("text",5,null,[],{"title":"no id"},{"id":"","title":"empty id"},)"
                      R"({"id":"22","title":"Shop","domain":"shop.quelta.example"},{"id":false})")
        << "Shop"
        << "shop.quelta.example";
}

void TestDriveConnectPage::oddSiteRecordsFromTheBackend() {
    QFETCH(QByteArray, entries);
    QFETCH(QString, title);
    QFETCH(QString, domain);
    SiteWorld world;
    // once answers only the next request to this route, here the first load of the list.
    world.backend.once("POST", FakeSiteApi::route("mypages"),
                       FakeReply::json(R"({"result":"ok","pages":[)" + entries + "]}"));
    world.signIn();
    world.showList();
    QCOMPARE(world.page()->cards().size(), 1);
    SiteCard* card = world.card("22");
    QVERIFY(card);
    auto* titleLabel = card->findChild<ElidedLabel*>("siteTitle");
    QCOMPARE(titleLabel->text(), title);
    // One line, whatever the title holds.
    QVERIFY(!titleLabel->shownText().contains(u'\n'));
    // The label is one font line high even for the two-line title, whose line break does not reach
    // the shown text.
    QCOMPARE(titleLabel->height(), titleLabel->fontMetrics().height());
    auto* domainLabel = card->findChild<ElidedLabel*>("siteDomain");
    QCOMPARE(domainLabel->text(), domain.isEmpty() ? QString("No domain connected yet") : domain);
    // The colour is checked only without a domain; otherwise the label is compared with itself.
    QCOMPARE(domainLabel->color(),
             domain.isEmpty() ? QColor(0xD9, 0x77, 0x06) : domainLabel->color());
    QCOMPARE(card->mountButton()->isEnabled(), !domain.isEmpty());
    // None of the odd entries made the load fail: the body shows the list, not the error view.
    QCOMPARE(world.page()->findChild<QStackedWidget*>("body")->currentWidget()->objectName(),
             QString("listView"));
}

// A non-empty email, an empty one and no profile at all; only the first shows the chip.
void TestDriveConnectPage::theHeaderShowsTheEmailOnlyWhenThereIsOne_data() {
    QTest::addColumn<QString>("email");
    QTest::newRow("e-mail") << "owner@quelta.example";
    QTest::newRow("empty e-mail") << "";
    QTest::newRow("no profile") << QString();
}

void TestDriveConnectPage::theHeaderShowsTheEmailOnlyWhenThereIsOne() {
    QFETCH(QString, email);
    SiteWorld world;
    world.signIn(email);
    world.showList();
    auto* chip = world.page()->findChild<QWidget*>("emailChip");
    QCOMPARE(chip->isVisible(), !email.isEmpty());
    if (!email.isEmpty()) {
        QCOMPARE(world.page()->findChild<QLabel*>("email")->text(), email);
    }
    // The two buttons stay at the right edge either way.
    auto* logout = world.page()->findChild<QToolButton*>("logoutButton");
    // The right edge of the sign-out button lies within 60 px of the page's right edge, with or
    // without the chip.
    QVERIFY(logout->mapTo(world.page(), QPoint(logout->width(), 0)).x() >
            world.page()->width() - 60);
    QCOMPARE(logout->toolTip(), QString("Logout"));
    QCOMPARE(world.page()->findChild<QToolButton*>("launchAtLoginButton")->toolTip(),
             QString("Launch at login"));
}

void TestDriveConnectPage::theHeaderButtonsStayVisibleUnderTheMouse_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("launchOn");
    QTest::newRow("launch at login off") << "launchAtLoginButton" << false;
    QTest::newRow("launch at login on") << "launchAtLoginButton" << true;
    QTest::newRow("sign-out") << "logoutButton" << false;
}

void TestDriveConnectPage::theHeaderButtonsStayVisibleUnderTheMouse() {
    QFETCH(QString, button);
    QFETCH(bool, launchOn);
    SiteWorld world;
    world.signIn();
    world.showList();
    // Turning launch at login on first covers the button's on look under the mouse.
    if (launchOn) {
        QTest::mouseClick(world.page()->findChild<QToolButton*>("launchAtLoginButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(world.page()->launchAtLogin);
    }
    auto* tool = world.page()->findChild<QToolButton*>(button);
    QTest::mouseMove(tool, tool->rect().center());
    QTRY_VERIFY(tool->underMouse());
    DroviDriveConnectPage* page = world.page();
    // The grab covers only the button, mapped into page coordinates.
    const QImage shot = page->grab(QRect(tool->mapTo(page, QPoint()), tool->size())).toImage();
    // The header is dark: under the mouse the button's ground stays dark and its icon shows.
    const auto lightness = [](const QColor& c) {
        return double(c.toHsl().lightnessF());
    };
    // The ground is sampled 3 px from the left at mid height; the brightest pixel anywhere stands
    // for the icon, which must be at least 0.25 lighter than the ground.
    const double ground = lightness(shot.pixelColor(3, shot.height() / 2));
    double brightest = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            brightest = std::max(brightest, lightness(shot.pixelColor(x, y)));
        }
    }
    QVERIFY2(ground < 0.4, qPrintable(QString::number(ground)));
    QVERIFY2(brightest > ground + 0.25, qPrintable(QString::number(brightest)));
    if (button == QLatin1String("logoutButton")) {
        // The sign-out icon turns red under the mouse.
        bool red = false;
        for (int y = 0; y < shot.height() && !red; ++y) {
            for (int x = 0; x < shot.width() && !red; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Red here means a red channel above 170 with green and blue below 90; one such
                // pixel is enough.
                red = c.red() > 170 && c.green() < 90 && c.blue() < 90;
            }
        }
        QVERIFY(red);
    }
}

void TestDriveConnectPage::anEmailThatArrivesLaterShowsAtTheNextRedraw() {
    SiteWorld world;
    // A null email leaves no profile, so the chip starts hidden.
    world.signIn(QString());
    world.showList();
    auto* chip = world.page()->findChild<QWidget*>("emailChip");
    QVERIFY(!chip->isVisible());
    // As the background refresh after start brings the profile in.
    QCborMap json;
    json.insert(QStringLiteral("email"), QStringLiteral("late@quelta.example"));
    awaitTask(ProfileStore::instance().setProfile(Profile::fromJson(json)));
    // Setting the profile alone does not show the chip: 50 ms later it is still hidden.
    QTest::qWait(50);
    QVERIFY(!chip->isVisible());
    // The end of a load is a redraw.
    world.page()->pullToRefresh()->refresh();
    // Waiting for the load to end first ties the check to the redraw at its end.
    QTRY_VERIFY(!world.page()->loading);
    QTRY_VERIFY(chip->isVisible());
    QCOMPARE(world.page()->findChild<QLabel*>("email")->text(), QString("late@quelta.example"));
}

// Each reply fails the first load in its own way; shown is only the start of the error text, since
// the JSON message goes on after its prefix.
void TestDriveConnectPage::aFailingLoadShowsTheErrorAndRetryLoadsAgain_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("backend refuses")
        << FakeReply::json(R"({"result":"ko","feedback":"Nope"})") << "Nope";
    QTest::newRow("backend never answers")
        << FakeReply::neverAnswer() << "The request timed out after 30 seconds";
    QTest::newRow("server error without feedback")
        << FakeReply::json(R"({"result":"ko","pages":null})", 500) << "Request failed";
    QTest::newRow("server error page")
        << FakeReply::withType("text/html", "<html><b>502 Bad Gateway</b></html>", 502)
        << "Invalid JSON at offset 0: ";
}

void TestDriveConnectPage::aFailingLoadShowsTheErrorAndRetryLoadsAgain() {
    QFETCH(FakeReply, reply);
    QFETCH(QString, shown);
    // The 30 s bound of a request, scaled down.
    SiteWorld world(0.02);
    world.addSite("31", "Bottega", QString("bottega.quelta.example"), false, false);
    world.backend.once("POST", FakeSiteApi::route("mypages"), reply);
    world.signIn();
    world.show();
    // show, not showList, since the list never finishes loading here; the 10 s wait covers the
    // scaled 0.6 s timeout.
    QTRY_VERIFY_WITH_TIMEOUT(world.page() && world.page()->error.has_value(), 10000);
    QVERIFY(!world.page()->loading);
    auto* body = world.page()->findChild<QStackedWidget*>("body");
    QCOMPARE(body->currentWidget()->objectName(), QString("errorView"));
    auto* view = body->currentWidget();
    QCOMPARE(view->findChild<QLabel*>("messageTitle")->text(),
             QString("Could not load your sites"));
    const QString text = view->findChild<QLabel*>("messageBody")->text();
    QVERIFY2(!text.isEmpty() && text.startsWith(shown), qPrintable(text));
    // The view shows exactly the page's error, as plain text, so any markup in it stays literal.
    QCOMPARE(text, *world.page()->error);
    QCOMPARE(view->findChild<QLabel*>("messageBody")->textFormat(), Qt::PlainText);
    QVERIFY(world.page()->cards().isEmpty());
    auto* retry = view->findChild<QPushButton*>("messageButton");
    QCOMPARE(retry->text(), QString("Retry"));
    // once served only the first load, so Retry reaches the site API's own list, which holds site
    // 31.
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY(!world.page()->loading && !world.page()->error);
    QCOMPARE(body->currentWidget()->objectName(), QString("listView"));
    QCOMPARE(world.page()->cards().size(), 1);
}

// Without sites the body shows the empty view; the site added after the first load appears only
// through Refresh.
void TestDriveConnectPage::noSitesShowTheEmptyStateAndRefreshLoadsAgain() {
    SiteWorld world;
    world.signIn();
    world.showList();
    auto* body = world.page()->findChild<QStackedWidget*>("body");
    QCOMPARE(body->currentWidget()->objectName(), QString("emptyView"));
    QCOMPARE(body->currentWidget()->findChild<QLabel*>("messageTitle")->text(),
             QString("No sites yet"));
    world.addSite("41", "New shop", QString("new.quelta.example"), false, false);
    auto* refresh = body->currentWidget()->findChild<QPushButton*>("messageButton");
    QCOMPARE(refresh->text(), QString("Refresh"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE(world.page()->cards().size(), 1);
    QCOMPARE(body->currentWidget()->objectName(), QString("listView"));
}

void TestDriveConnectPage::pullingTheListReloadsIt() {
    SiteWorld world;
    world.addSite("51", "Bottega", QString("bottega.quelta.example"), false, false);
    world.signIn();
    world.showList();
    // Requests are counted before the pull to show it made exactly one more.
    const qsizetype before = world.api->requests("mypages").size();
    world.addSite("52", "Studio", QString("studio.quelta.example"), false, false);
    // The reply lists only site 52 and comes 300 ms late, long enough to see the loading view; the
    // cards are replaced, not merged, leaving one.
    world.backend.once("POST", FakeSiteApi::route("mypages"),
                       FakeReply::json(R"({"result":"ok","pages":[{"id":"52","title":"Studio",)"
                                       R"("domain":"studio.quelta.example"}]})")
                           .after(300ms));
    world.page()->pullToRefresh()->refresh();
    // The spinner replaces the list until the sites are loaded again.
    QVERIFY(world.page()->loading);
    QCOMPARE(world.page()->findChild<QStackedWidget*>("body")->currentWidget()->objectName(),
             QString("loadingView"));
    QTRY_VERIFY(!world.page()->loading);
    QCOMPARE(world.api->requests("mypages").size(), before + 1);
    QCOMPARE(world.page()->cards().size(), 1);
    QCOMPARE(world.page()->cards().first()->page().id, QString("52"));
}

void TestDriveConnectPage::draggingACardDownReloadsWithoutATap() {
    SiteWorld world;
    world.addSite("55", "Bottega", QString("bottega.quelta.example"), false, false);
    world.signIn();
    world.showList();
    const qsizetype before = world.api->requests("mypages").size();
    SiteCard* card = world.card("55");
    // A press, ten moves of 12 px and a release 120 px lower pull the list down: one more list
    // request, while the tap path is never taken.
    const QPoint from(40, card->height() / 2);
    QTest::mousePress(card, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(card, from + QPoint(0, 12 * step));
    }
    QTest::mouseRelease(card, Qt::LeftButton, {}, from + QPoint(0, 120));
    QTRY_COMPARE(world.api->requests("mypages").size(), before + 1);
    QTRY_VERIFY(!world.page()->loading);
    // The drag was no tap: nothing was mounted or asked.
    QVERIFY(world.api->requests("webdav_access").isEmpty());
    QVERIFY(world.snackText().isEmpty());
}

void TestDriveConnectPage::restoreMountsTheRememberedSitesTogether() {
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
    // A 10 ms timer samples the service's rclone process while the restore runs; the set keeps
    // each distinct process seen.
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
    // Only the sites whose tokens resolved are mounted, in the remembered order.
    QCOMPARE(mounted, QStringList({"61", "63"}));
    QVERIFY(world.card("61")->look().mounted);
    QVERIFY(!world.card("62")->look().mounted);
    // A mounted site's icon turns from folder_shared to storage.
    QCOMPARE(world.card("61")->findChild<QLabel*>("siteIcon")->property("icon").toString(),
             QString("storage"));
    // The restore runs quietly: no snack and no sheet, unlike a mount from a card.
    QVERIFY(world.snackText().isEmpty());
    QVERIFY(!world.openSheet());
    world.saveShot("site-list-mounted-light.png");
    // The restore asked for no new token.
    for (const RecordedRequest& r : world.api->requests("webdav_access")) {
        QVERIFY(!r.form().contains({"rotate", "1"}));
    }
    // The file written into the drive's folder is read back through the local mount path.
    const QString local = *DesktopMountService::instance().localPathFor("63");
    QCOMPARE(readFile(local + "/index.html"), QByteArray("<h1>Third</h1>\n"));
}

void TestDriveConnectPage::anEarlierRunsMountIsStoppedBeforeTheRestore_data() {
    QTest::addColumn<bool>("driveUp");
    QTest::newRow("its uploads reach the server") << true;
    QTest::newRow("its drive cannot be reached") << false;
}

// With driveUp the earlier rclone can upload its last file, so the restore stops it and mounts
// both sites in one new rclone. Without it the file cannot leave, and the restore must stop before
// resolving anything.
void TestDriveConnectPage::anEarlierRunsMountIsStoppedBeforeTheRestore() {
    QFETCH(bool, driveUp);
    SKIP_WITHOUT_FUSE();
    // Scale 0.3 shortens the program's waits to 30 % of their length.
    SiteWorld world(0.3);
    DemoSite& first = world.addSite("65", "Bottega", QString("bottega.quelta.example"));
    world.addSite("66", "Studio", QString("studio.quelta.example"));
    world.signIn();
    auto& service = DesktopMountService::instance();
    const QString config = world.options.supportDir + "/rclone.conf";
    // The earlier run mounted the first site, wrote through it and ended without unmounting.
    awaitTask(service.mountSite(
        {first.id, first.drive->url(), first.drive->user(), first.drive->password()}));
    const QString local = *service.localPathFor("65");
    QCOMPARE(readFile(local + "/index.html"), QByteArray("<h1>Bottega</h1>\n"));
    if (!driveUp) {
        // Stopping the drive before the write leaves the file only in the rclone cache.
        first.drive->stop();
    }
    writeFile(local + "/last words.txt", "written just before the end");
    // The earlier rclone's process id, to tell it apart from any rclone the restore starts.
    const qint64 earlier = service.process()->processId();
    // _abandon makes the service forget its rclone without stopping it, as an ended program would
    // leave it.
    service._abandon();
    world.remember({"65", "66"});

    world.showList();
    if (driveUp) {
        // The cards turn green once the restore's one mount is up.
        QTRY_VERIFY_WITH_TIMEOUT(
            world.card("65")->look().mounted && world.card("66")->look().mounted, 60000);
        // The restore waited for the earlier rclone to finish: the file reached the drive, exactly
        // one rclone runs and it is a new process.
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
    // The refusal reaches the user as a red snack while the list stays shown, not the error view.
    QTRY_COMPARE_WITH_TIMEOUT(world.snackText(), stuck, 60000);
    QVERIFY(world.redSnack());
    QVERIFY(!world.page()->error);
    QCOMPARE(world.page()->findChild<QStackedWidget*>("body")->currentWidget()->objectName(),
             QString("listView"));
    // The earlier rclone is untouched and still the only mount; the service holds no process of
    // its own.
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
    // A card mount meets the same refusal and shows the same text in the error dialog.
    QTRY_VERIFY_WITH_TIMEOUT(world.openDialog("mountErrorDialog"), 60000);
    auto* dialog = qobject_cast<SelectableTextDialog*>(world.openDialog("mountErrorDialog"));
    QCOMPARE(dialog->textView()->toPlainText(), stuck);
    QTRY_VERIFY(!world.page()->mountingId);
    QCOMPARE(rcloneMountsOf(config), QList<qint64>{earlier});
    QVERIFY(!service.isMountedPage("66"));
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{"65", "66"}));
}

void TestDriveConnectPage::aRestoreWhoseMountNeverComesUpEndsQuietly() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world(0.05);
    // The script named rclone sleeps for 60 s and never mounts, so the wait for the drive runs out
    // at the 0.05 scale.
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
    // The card falls back to a default Look and shows its mount button again.
    QCOMPARE(world.card("67")->look(), SiteCard::Look{});
    QVERIFY(world.card("67")->mountButton()->isVisible());
    QVERIFY(world.snackText().isEmpty());
    QVERIFY(!world.openDialog("mountErrorDialog"));
    QVERIFY(!world.page()->error);
    // No rclone config is left behind once the failed restore is dropped.
    QVERIFY(!QFile::exists(world.options.supportDir + "/rclone.conf"));
}

// asked is how many drive access requests the restore makes: 0 for a remembered id missing from
// the list, since such a site is not even asked for, 1 otherwise.
void TestDriveConnectPage::aRememberedSiteThatIsGoneIsSkippedQuietly_data() {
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

void TestDriveConnectPage::aRememberedSiteThatIsGoneIsSkippedQuietly() {
    QFETCH(QString, remembered);
    QFETCH(FakeReply, access);
    QFETCH(int, asked);
    SiteWorld world(0.02);
    world.addSite("71", "Bottega", QString("bottega.quelta.example"), false, false);
    // The access reply is set only when a request is expected; the first row leaves the backend as
    // it is.
    if (asked > 0) {
        world.backend.once("POST", FakeSiteApi::route("webdav_access"), access);
    }
    world.remember({remembered});
    world.signIn();
    world.showList();
    QTRY_COMPARE(world.api->requests("webdav_access").size(), asked);
    // Past the scaled 30 s bound of the request that never answers.
    QTest::qWait(1000);
    // However the request fails, the restore ends with nothing mounted and nothing shown to the
    // user.
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
    QVERIFY(!DesktopMountService::instance().process());
    QVERIFY(world.snackText().isEmpty());
    QVERIFY(!world.openDialog("mountErrorDialog"));
    QVERIFY(!world.page()->error);
    QVERIFY(!world.page()->mountingId);
    QCOMPARE(world.card("71")->look(), SiteCard::Look{});
    // It stays remembered: nothing was mounted, so nothing was stored.
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{remembered}));
}

// A text where a list of texts is expected makes the restore fail after the sites loaded; the
// error view names the setting, and Retry loads again into the same error without touching the
// setting.
void TestDriveConnectPage::aDamagedRememberedListShowsTheErrorState() {
    SiteWorld world;
    world.addSite("72", "Bottega", QString("bottega.quelta.example"), false, false);
    // Not a list of texts, as a hand-edited or damaged settings file may hold.
    world.env.settings().setString("drovi_desktop_mounted_pages", "72");
    world.signIn();
    world.show();
    QTRY_VERIFY(world.page() && world.page()->error.has_value());
    // The sites had been loaded; the error state hides them.
    QCOMPARE(world.page()->touchpoints.size(), 1);
    QVERIFY(!world.page()->loading);
    auto* body = world.page()->findChild<QStackedWidget*>("body");
    QCOMPARE(body->currentWidget()->objectName(), QString("errorView"));
    const QString expected("The setting \"drovi_desktop_mounted_pages\" is not a list of texts");
    QCOMPARE(body->currentWidget()->findChild<QLabel*>("messageBody")->text(), expected);
    const qsizetype loads = world.api->requests("mypages").size();
    QTest::mouseClick(body->currentWidget()->findChild<QPushButton*>("messageButton"),
                      Qt::LeftButton);
    // Retry made exactly one more list request.
    QTRY_COMPARE(world.api->requests("mypages").size(), loads + 1);
    QTRY_VERIFY(!world.page()->loading);
    QCOMPARE(world.page()->error, std::optional<QString>(expected));
    QCOMPARE(body->currentWidget()->objectName(), QString("errorView"));
    QVERIFY(world.api->requests("webdav_access").isEmpty());
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
    QCOMPARE(world.env.settings().getString("drovi_desktop_mounted_pages"),
             std::optional<QString>("72"));
}

// With a saved token the mount asks for drive access once, without rotation, and remembers the
// site.
void TestDriveConnectPage::mountWithTheSavedToken() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("81", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    QTest::mouseClick(world.card("81")->mountButton(), Qt::LeftButton);
    // While the mount runs, the page holds the site's id and the card shows its spinner.
    QTRY_VERIFY(world.page()->mountingId == QString("81"));
    QVERIFY(world.card("81")->findChild<QWidget*>("mountingSpinner")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(world.openSheet(), 40000);
    QTRY_VERIFY(!world.page()->mountingId);
    QVERIFY(world.card("81")->look().mounted);
    QVERIFY(world.card("81")->mountedButton()->isVisible());
    QCOMPARE(world.card("81")->mountedButton()->toolTip(), QString("Mounted"));
    QCOMPARE(world.openSheet()->findChild<ElidedLabel*>("sheetTitle")->text(), QString("Bottega"));
    QCOMPARE(world.api->requests("webdav_access").size(), 1);
    // The request form holds no rotate pair: the saved token is used as it is.
    QVERIFY(!world.api->requests("webdav_access").first().form().contains({"rotate", "1"}));
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{"81"}));
    const QString local = *DesktopMountService::instance().localPathFor("81");
    QCOMPARE(readFile(local + "/index.html"), QByteArray("<h1>Bottega</h1>\n"));
}

// Four answers to the new-token question: two that decline, one that accepts and one that accepts
// into a refusal.
void TestDriveConnectPage::theNewTokenQuestion_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("click outside") << "outside";
    QTest::newRow("Generate") << "generate";
    QTest::newRow("Generate, then the backend refuses") << "refused";
}

void TestDriveConnectPage::theNewTokenQuestion() {
    QFETCH(QString, answer);
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    // Not saved: this computer holds no token, so the mount asks whether to make a new one.
    DemoSite& site = world.addSite("91", "Bottega", QString("bottega.quelta.example"), false);
    // The token the backend makes on rotation is the one the drive accepts.
    world.api->queueTokens({site.drive->password()});
    world.signIn();
    world.showList();
    QTest::mouseClick(world.card("91")->mountButton(), Qt::LeftButton);
    QTRY_VERIFY(world.openDialog("rotationDialog"));
    AppDialog* dialog = world.openDialog("rotationDialog");
    QCOMPARE(dialog->titleLabel()->text(), QString("Generate a new token?"));
    QVERIFY(dialog->titleLabel()->font().bold());
    // The spinner stays while the question is open.
    QVERIFY(world.card("91")->look().mounting);
    if (answer == "cancel") {
        QTest::mouseClick(SiteWorld::action(dialog, "Cancel"), Qt::LeftButton);
    } else if (answer == "outside") {
        // The row's click outside: a click at the dialog widget's point (5, 5), which the case
        // expects to end the question like Cancel.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        if (answer == "refused") {
            // The refusal is queued just before Generate so it answers the rotation request only.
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
        QVERIFY(world.snackText().isEmpty());
        QTRY_VERIFY(!world.page()->mountingId);
        QVERIFY(!DesktopMountService::instance().isMountedPage("91"));
        QCOMPARE(world.card("91")->look(), SiteCard::Look{});
        return;
    }
    // Cancel and a click outside both end the mount with nothing asked to rotate and the card as
    // before.
    if (answer != "generate") {
        QTRY_VERIFY(!world.page()->mountingId);
        QVERIFY(!world.openDialog("rotationDialog"));
        QVERIFY(!DesktopMountService::instance().isMountedPage("91"));
        QVERIFY(world.snackText().isEmpty());
        QVERIFY(!world.openSheet());
        for (const RecordedRequest& r : world.api->requests("webdav_access")) {
            QVERIFY(!r.form().contains({"rotate", "1"}));
        }
        QCOMPARE(world.card("91")->look(), SiteCard::Look{});
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(world.openSheet(), 40000);
    QVERIFY(DesktopMountService::instance().isMountedPage("91"));
    // The last access request asked for rotation, and the new token, the drive's password, is now
    // saved.
    QVERIFY(world.api->requests("webdav_access").last().form().contains({"rotate", "1"}));
    QCOMPARE(awaitTask(CloudDriveService::savedToken("91")), std::optional(site.drive->password()));
    QTRY_VERIFY(!world.page()->mountingId);
}

// With both missing the rclone message shows, so rclone is checked before FUSE.
void TestDriveConnectPage::missingToolsShowTheirRedMessage_data() {
    QTest::addColumn<bool>("rclone");
    QTest::addColumn<bool>("fuse");
    QTest::addColumn<QString>("message");
    QTest::newRow("no rclone") << false << true
                               << "The mounting component is missing from this build.";
    QTest::newRow("no FUSE") << true << false << "Install WinFsp to mount your drives as disks.";
    QTest::newRow("neither") << false << false
                             << "The mounting component is missing from this build.";
}

void TestDriveConnectPage::missingToolsShowTheirRedMessage() {
    QFETCH(bool, rclone);
    QFETCH(bool, fuse);
    QFETCH(QString, message);
    SiteWorld world;
    world.addSite("101", "Bottega", QString("bottega.quelta.example"), true, false);
    // Pointing every place the tools search at a path that does not exist hides rclone; a missing
    // device path hides FUSE.
    if (!rclone) {
        world.options.programDir = world.root.filePath("nothing");
        world.options.systemDirs = {world.root.filePath("nothing")};
        world.options.searchPath = world.root.filePath("nothing");
    }
    if (!fuse) {
        world.options.fuseDevice = world.root.filePath("no-fuse-device");
    }
    // The tools are reinstalled so the changed options take effect.
    world.installMountTools();
    world.signIn();
    world.showList();
    QTest::mouseClick(world.card("101")->mountButton(), Qt::LeftButton);
    QTRY_COMPARE(world.snackText(), message);
    QVERIFY(world.redSnack());
    QVERIFY(!world.page()->mountingId);
    // The checks fail before the backend is asked for drive access.
    QVERIFY(world.api->requests("webdav_access").isEmpty());
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
}

void TestDriveConnectPage::aSiteWithoutDomainEndsInTheRedMessage() {
    SiteWorld world;
    world.addSite("111", "Atelier", std::nullopt);
    world.signIn();
    world.showList();
    // The mount button is off, but a tap on the card still tries.
    QTest::mouseClick(world.card("111"), Qt::LeftButton, {}, QPoint(20, 20));
    // A site without domain fails with a red snack, not the error dialog, and mounts nothing.
    QTRY_VERIFY(world.redSnack());
    QVERIFY(!world.snackText().isEmpty());
    QVERIFY(!world.openDialog("mountErrorDialog"));
    QTRY_VERIFY(!world.page()->mountingId);
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
}

// The first script finds the value after --log-file among its arguments, writes a CRITICAL line
// with markup to that log and exits 1; the dialog must show that line as plain text. The second
// never mounts, and its text is checked by a phrase in it.
void TestDriveConnectPage::aMountThatFailsShowsTheDialogAndCopyKeepsItOpen_data() {
    QTest::addColumn<QByteArray>("mount");
    QTest::addColumn<QString>("shown");
    QTest::newRow("mount ends at once")
        << QByteArray("log=; prev=\nfor a in \"$@\"; do [ \"$prev\" = --log-file ] && log=$a; "
                      "prev=$a; done\necho 'CRITICAL: <b>mount</b> refused' >> \"$log\"\nexit 1\n")
        << "CRITICAL: <b>mount</b> refused";
    QTest::newRow("mount never comes up") << QByteArray("exec sleep 60\n") << "Dettagli in";
}

void TestDriveConnectPage::aMountThatFailsShowsTheDialogAndCopyKeepsItOpen() {
    QFETCH(QByteArray, mount);
    QFETCH(QString, shown);
    // Scale 0.05 shortens the wait for a mount that never comes up.
    SiteWorld world(0.05);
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
    // Mount failures reach the dialog with the Bad state prefix before their own text.
    QVERIFY2(text.startsWith("Bad state: "), qPrintable(text));
    QVERIFY2(text.contains(shown), qPrintable(text));
    QTRY_VERIFY(!world.page()->mountingId);
    QVERIFY(!world.card("121")->look().mounted);

    // Clearing the clipboard first shows that Copy put the dialog's full text there.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(SiteWorld::action(dialog, "Copy"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // Copy leaves the dialog open and confirms with a snack; only Cancel closes it.
    QVERIFY(dialog->isVisible());
    QCOMPARE(world.snackText(), QString("Error details copied"));
    QTest::mouseClick(SiteWorld::action(dialog, "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!world.openDialog("mountErrorDialog"));
    QVERIFY(DesktopMountService::instance().mounted().isEmpty());
}

// While 191 mounts, a tap on 192's button and a tap on the mounting card itself start nothing: one
// access request and one mounted site.
void TestDriveConnectPage::aSecondTapWhileMountingStartsNothing() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("191", "Bottega", QString("bottega.quelta.example"));
    world.addSite("192", "Studio", QString("studio.quelta.example"));
    world.signIn();
    world.showList();
    QTest::mouseClick(world.card("191")->mountButton(), Qt::LeftButton);
    QTRY_VERIFY(world.page()->mountingId == QString("191"));
    // The other card's button and a tap on the card that mounts: one mount at a time.
    QTest::mouseClick(world.card("192")->mountButton(), Qt::LeftButton);
    QTest::mouseClick(world.card("191"), Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_VERIFY_WITH_TIMEOUT(world.openSheet(), 40000);
    QTRY_VERIFY(!world.page()->mountingId);
    // A short wait gives any second mount a chance to start before the counts are read.
    QTest::qWait(100);
    QCOMPARE(world.api->requests("webdav_access").size(), 1);
    QCOMPARE(DesktopMountService::instance().mounted().size(), 1);
    QVERIFY(!world.card("192")->look().mounted);
}

// The restore of 195 is under way when 196 is mounted from its card; the card's mount waits for
// the restore, and both end in the same rclone.
void TestDriveConnectPage::aMountFromACardDuringTheRestoreWaitsItsTurn() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("195", "Bottega", QString("bottega.quelta.example"));
    world.addSite("196", "Studio", QString("studio.quelta.example"));
    world.remember({"195"});
    world.signIn();
    // The most rclone mounts that ever ran at once on our configuration.
    const QString config = world.options.supportDir + "/rclone.conf";
    // most keeps the largest count of rclone mounts on this config seen by a 20 ms timer; it must
    // stay 1, so two mounts never run side by side.
    qsizetype most = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&most, &config] { most = std::max(most, rcloneMountsOf(config).size()); });
    watch.start(20);
    // show, not showList, so the case can catch the restore while it runs.
    world.show();
    QTRY_VERIFY(world.page() && !world.page()->loading);
    QTRY_VERIFY(world.card("196") && world.card("196")->isVisible());
    // The restore is under way: its drive access has been asked for, its mount not yet up.
    QTRY_COMPARE(world.api->requests("webdav_access").size(), 1);
    QVERIFY(!world.card("195")->look().mounted);
    QTest::mouseClick(world.card("196")->mountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(world.openSheet(), 60000);
    QCOMPARE(world.openSheet()->findChild<ElidedLabel*>("sheetTitle")->text(), QString("Studio"));
    QTRY_VERIFY(!world.page()->mountingId);
    watch.stop();
    auto& mounts = DesktopMountService::instance();
    QVERIFY(mounts.isMountedPage("195"));
    QVERIFY(mounts.isMountedPage("196"));
    QVERIFY(world.card("195")->look().mounted);
    QVERIFY(world.card("196")->look().mounted);
    QCOMPARE(most, 1);
    QCOMPARE(rcloneMountsOf(config).size(), 1);
    // Both sites are remembered, the restored one first.
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList({"195", "196"})));
    QCOMPARE(readFile(*mounts.localPathFor("195") + "/index.html"),
             QByteArray("<h1>Bottega</h1>\n"));
    QCOMPARE(readFile(*mounts.localPathFor("196") + "/index.html"),
             QByteArray("<h1>Studio</h1>\n"));
}

void TestDriveConnectPage::aFailingRoadIntoTheDriveShowsTheRedMessage() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("201", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("201");
    // Queued after the mount, so only the explore's access request gets the refusal.
    world.backend.once("POST", FakeSiteApi::route("webdav_access"),
                       FakeReply::json(R"({"result":"ko","feedback":"Touchpoint not found"})"));
    QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
    QTRY_COMPARE(world.snackText(), QString("Touchpoint not found"));
    QVERIFY(world.redSnack());
    QVERIFY(!world.openDialog("mountErrorDialog"));
    // The failure clears the connecting state and leaves the main container on top.
    QVERIFY(!world.page()->connectingId);
    QVERIFY(!world.card("201")->look().connecting);
    QVERIFY(qobject_cast<DroviMainContainer*>(world.navigator()->top()));
}

void TestDriveConnectPage::exploreWithATokenReplacedElsewhere_data() {
    QTest::addColumn<bool>("generate");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Generate") << true;
}

void TestDriveConnectPage::exploreWithATokenReplacedElsewhere() {
    QFETCH(bool, generate);
    SKIP_WITHOUT_FUSE();
    // The drives replaced below, with the folder they all serve: they outlive the world.
    std::vector<std::unique_ptr<WebDavServer>> retired;
    // retired is declared before world, so its servers are destroyed only after the world's
    // teardown has stopped the mounts.
    SiteWorld world;
    DemoSite& site = world.addSite("207", "Bottega", QString("bottega.quelta.example"));
    // A drive that answers only to the site's current token: each new token restarts it on the
    // same files, and the old token stops at once.
    const auto restartDrive = [&site, &retired](const QString& token) {
        site.drive->stop();
        const QString root = site.drive->root();
        retired.push_back(std::move(site.drive));
        // The new server serves the old root, so files written through the mount stay visible; an
        // empty url means it failed to start.
        site.drive = std::make_unique<WebDavServer>(*site.domain, token, root);
        return site.drive->start() ? site.drive->url() : QString();
    };
    // The site API calls back on each token change, so a rotation restarts the drive on the new
    // token.
    world.api->onDriveChange(
        [restartDrive](const FakeSiteApi::Site& changed) { return restartDrive(changed.token); });
    // The token the backend makes at the next rotation.
    world.api->queueTokens({"dummy-token-made-here"});
    world.signIn();
    world.showList();
    world.mountFromCard("207");
    const QString local = *DesktopMountService::instance().localPathFor("207");
    QCOMPARE(QDir(local).entryList(QDir::Files), QStringList{"index.html"});
    // Another computer replaces the token: the mount's token is dead from now on, and what is
    // written through it stays in its cache.
    world.api->addSite(
        {"207", "Bottega", site.domain, restartDrive("dummy-token-elsewhere"), "hash-only"});
    if (generate) {
        // Written only in the Generate row, whose end checks that the file reaches the server once
        // the mount has the new token.
        writeFile(local + "/while dead.txt", "written while the token was dead");
    }

    world.page()->_showMountedSiteOptions(world.card("207")->page());
    QTRY_VERIFY(world.openSheet());
    QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
    // The snack text is printed if the question never opens.
    QTRY_VERIFY2_WITH_TIMEOUT(world.openDialog("rotationDialog"), qPrintable(world.snackText()),
                              20000);
    AppDialog* dialog = world.openDialog("rotationDialog");
    // The refused token was given up; the server shows no token again.
    QVERIFY(dialog->findChild<QLabel*>("dialogMessage")
                ->text()
                .startsWith("A Cloud Drive token already exists for bottega.quelta.example"));
    QCOMPARE(awaitTask(CloudDriveService::savedToken("207")), std::nullopt);
    // Asking the question clears the connecting state.
    QVERIFY(!world.page()->connectingId);
    if (!generate) {
        QTest::mouseClick(SiteWorld::action(dialog, "Cancel"), Qt::LeftButton);
        QTRY_VERIFY(!world.openDialog("rotationDialog"));
        QTest::qWait(100);
        QVERIFY(qobject_cast<DroviMainContainer*>(world.navigator()->top()));
        QVERIFY(!world.page()->connectingId);
        QVERIFY(world.snackText().isEmpty());
        for (const RecordedRequest& r : world.api->requests("webdav_access")) {
            QVERIFY(!r.form().contains({"rotate", "1"}));
        }
        return;
    }
    QTest::mouseClick(SiteWorld::action(dialog, "Generate"), Qt::LeftButton);
    // After Generate the app opens the drive screen, within up to 40 s.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DroviDashboardPage*>(world.navigator()->top()), 40000);
    QVERIFY(world.api->requests("webdav_access").last().form().contains({"rotate", "1"}));
    QCOMPARE(awaitTask(CloudDriveService::savedToken("207")),
             std::optional<QString>("dummy-token-made-here"));
    // The mount runs on the new token: what it kept reaches the server, and it serves the site.
    auto& mounts = DesktopMountService::instance();
    QVERIFY(mounts.isMountedPage("207"));
    QCOMPARE(mounts.mounted().first().token, QString("dummy-token-made-here"));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(site.drive->filePath("while dead.txt")),
                              QByteArray("written while the token was dead"), 30000);
    QCOMPARE(readFile(*mounts.localPathFor("207") + "/index.html"),
             QByteArray("<h1>Bottega</h1>\n"));
    // Still one rclone: the token change did not start a second one.
    QCOMPARE(rcloneMountsOf(world.options.supportDir + "/rclone.conf").size(), 1);
}

void TestDriveConnectPage::aBackendThatNeverAnswersEndsTheSpinner_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("mount") << "mount";
    QTest::newRow("explore in app") << "explore";
}

void TestDriveConnectPage::aBackendThatNeverAnswersEndsTheSpinner() {
    QFETCH(QString, road);
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    DemoSite& site = world.addSite("205", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    if (road == "explore") {
        world.mountFromCard("205");
    }
    // The 30 s bound of the drive access request, scaled down.
    Registry::instance().setTimeScale(0.02);
    world.backend.once("POST", FakeSiteApi::route("webdav_access"), FakeReply::neverAnswer());
    const QString timedOut("The request timed out after 30 seconds");
    if (road == "mount") {
        QTest::mouseClick(world.card("205")->mountButton(), Qt::LeftButton);
        QTRY_VERIFY(world.page()->mountingId == QString("205"));
        QTRY_VERIFY_WITH_TIMEOUT(world.openDialog("mountErrorDialog"), 10000);
        auto* dialog = qobject_cast<SelectableTextDialog*>(world.openDialog("mountErrorDialog"));
        QCOMPARE(dialog->textView()->toPlainText(), timedOut);
        QTRY_VERIFY(!world.page()->mountingId);
        // The mount road ends with the default look and no rclone.
        QCOMPARE(world.card("205")->look(), SiteCard::Look{});
        QVERIFY(!DesktopMountService::instance().process());
    } else {
        QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
        QTRY_VERIFY(world.page()->connectingId == QString("205"));
        QTRY_COMPARE_WITH_TIMEOUT(world.snackText(), timedOut, 10000);
        QVERIFY(world.redSnack());
        QVERIFY(!world.page()->connectingId);
        // The explore road keeps the mount: the card's look must equal the flags true, false,
        // false, and the main container stays on top.
        QCOMPARE(world.card("205")->look(), (SiteCard::Look{true, false, false}));
        QVERIFY(qobject_cast<DroviMainContainer*>(world.navigator()->top()));
    }
    // Reset so the remaining steps and the teardown run at full scale.
    Registry::instance().setTimeScale(1.0);
    // A silent backend says nothing about the saved token: it is kept.
    QCOMPARE(awaitTask(CloudDriveService::savedToken("205")),
             std::optional<QString>(site.drive->password()));
}

void TestDriveConnectPage::theSheetCopiesTheInstructionsAndThePathAndOpensTheFolder() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("131", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("131");
    const QString local = *DesktopMountService::instance().localPathFor("131");

    // Each sheet action closes the sheet and confirms with a snack; the prompt names the local
    // path and the domain but never the drive's token.
    QTest::mouseClick(world.sheetButton("copyAgentPrompt"), Qt::LeftButton);
    QTRY_VERIFY(!world.openSheet());
    const QString prompt = QGuiApplication::clipboard()->text();
    QVERIFY2(prompt.contains(local), qPrintable(prompt));
    QVERIFY(prompt.contains("bottega.quelta.example"));
    QVERIFY(!prompt.contains(world.sites.front()->drive->password()));
    QCOMPARE(world.snackText(), QString("Prompt for AI Agent copied"));

    // The sheet is reopened through the page after it closed.
    world.page()->_showMountedSiteOptions(world.card("131")->page());
    QTRY_VERIFY(world.openSheet());
    QTest::mouseClick(world.sheetButton("copyLocalPath"), Qt::LeftButton);
    QTRY_VERIFY(!world.openSheet());
    QCOMPARE(QGuiApplication::clipboard()->text(), local);
    QCOMPARE(world.snackText(), QString("Local path copied"));

    // The mounted button also opens the sheet; Open folder hands the local path to the open-folder
    // script once and closes the sheet.
    QTest::mouseClick(world.card("131")->mountedButton(), Qt::LeftButton);
    QTRY_VERIFY(world.openSheet());
    QTest::mouseClick(world.sheetButton("openFolder"), Qt::LeftButton);
    QTRY_COMPARE(world.opened(), QStringList{local});
    QVERIFY(!world.openSheet());
}

// After the unmount both copy actions change nothing: the clipboard keeps its old text and no
// snack shows.
void TestDriveConnectPage::copyAfterTheSiteWasUnmountedCopiesNothing() {
    SKIP_WITHOUT_FUSE();
    SiteWorld world;
    world.addSite("141", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("141");
    awaitTask(DesktopMountService::instance().unmountSite("141"));
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(world.sheetButton("copyAgentPrompt"), Qt::LeftButton);
    // The 50 ms waits give a copy time to land before the clipboard is read.
    QTest::qWait(50);
    world.page()->_showMountedSiteOptions(world.card("141")->page());
    QTRY_VERIFY(world.openSheet());
    QTest::mouseClick(world.sheetButton("copyLocalPath"), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    QVERIFY(world.snackText().isEmpty());
}

// Unmounting the only site ends rclone, restores the unmounted look and empties the remembered
// list.
void TestDriveConnectPage::unmountingTheLastSiteEndsTheMount() {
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
    // _awaitStopped returns once the service has stopped; the mount table is then polled until
    // empty.
    awaitTask(DesktopMountService::instance()._awaitStopped());
    QTRY_VERIFY(rcloneMountsOf(world.options.supportDir + "/rclone.conf").isEmpty());
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{}));
    QVERIFY(world.snackText().isEmpty());
}

void TestDriveConnectPage::changesThatCannotLeaveKeepTheMountAndSaySo_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("unmount") << "unmount";
    QTest::newRow("sign-out") << "signOut";
}

// With the drive stopped, a file written through the mount cannot leave; unmount and sign-out must
// then both refuse, keep the same rclone and the site mounted, and leave the user signed in.
void TestDriveConnectPage::changesThatCannotLeaveKeepTheMountAndSaySo() {
    QFETCH(QString, action);
    SKIP_WITHOUT_FUSE();
    SiteWorld world(0.3);
    DemoSite& site = world.addSite("155", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("155");
    // The sheet from the mount is dismissed so the card's mounted button and the header can be
    // clicked.
    world.openSheet()->dismiss();
    QTRY_VERIFY(!world.openSheet());
    auto& mounts = DesktopMountService::instance();
    const QString local = *mounts.localPathFor("155");
    QCOMPARE(QDir(local).entryList(QDir::Files), QStringList{"index.html"});
    // The drive goes away; a change written through the mount can only wait in its cache.
    site.drive->stop();
    writeFile(local + "/not yet there.txt", "only on this computer");
    // Kept to show that the very same process still runs after the refusal.
    QProcess* const running = mounts.process();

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

// Whether the autostart folder can be made decides between a working switch and a red snack.
void TestDriveConnectPage::launchAtLogin_data() {
    QTest::addColumn<bool>("writable");
    QTest::newRow("writable autostart folder") << true;
    QTest::newRow("unwritable autostart folder") << false;
}

void TestDriveConnectPage::launchAtLogin() {
    QFETCH(bool, writable);
    SiteWorld world;
    if (!writable) {
        // The autostart folder's place is taken by a plain file.
        writeFile(world.root.filePath("xdg/autostart"), "not a folder");
    }
    world.signIn();
    world.showList();
    DroviDriveConnectPage* page = world.page();
    auto* button = page->findChild<QToolButton*>("launchAtLoginButton");
    QVERIFY(!page->launchAtLogin);
    QTest::mouseClick(button, Qt::LeftButton);
    // A failed switch shows a red snack and leaves the state and the button off.
    if (!writable) {
        QTRY_VERIFY(world.redSnack());
        QVERIFY(!world.snackText().isEmpty());
        QVERIFY(!page->launchAtLogin);
        QVERIFY(!button->property("on").toBool());
        return;
    }
    QTRY_COMPARE(world.snackText(), QString("Quelta Drovi will open automatically at login"));
    QVERIFY(!world.redSnack());
    QVERIFY(page->launchAtLogin);
    QVERIFY(button->property("on").toBool());
    // The entry runs the path given at setup.
    QVERIFY(readFile(world.autostartEntry()).contains("/opt/quelta/quelta-drovi"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(world.snackText(), QString("Automatic launch at login turned off"));
    QVERIFY(!page->launchAtLogin);
    QVERIFY(!QFileInfo::exists(world.autostartEntry()));

    // A new site list reads the entry's state.
    awaitTask(world.launchAtLogin->enable());
    // Resetting the app drops the old page, so the new list reads the entry anew.
    world.app.reset();
    world.showList();
    QTRY_VERIFY(world.page()->launchAtLogin);
}

void TestDriveConnectPage::twoLaunchPressesInFlightSwitchTheSameWay_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("both turn it on") << false;
    QTest::newRow("both turn it off") << true;
}

// Two presses in quick succession, starting from either state, must both switch toward the same
// target and end with one consistent result.
void TestDriveConnectPage::twoLaunchPressesInFlightSwitchTheSameWay() {
    QFETCH(bool, on);
    SiteWorld world;
    auto slow = std::make_unique<SlowLaunchAtLogin>();
    SlowLaunchAtLogin* facility = slow.get();
    // The world's entry path now comes from the wrapped facility, the one this case installs.
    world.launchAtLogin = &facility->real();
    Registry::instance().setLaunchAtLogin(std::move(slow));
    if (on) {
        // Enabled directly, without pause or count, for the row that starts on.
        awaitTask(facility->real().enable());
    }
    world.signIn();
    world.showList();
    DroviDriveConnectPage* page = world.page();
    QTRY_COMPARE(page->launchAtLogin, on);
    auto* button = page->findChild<QToolButton*>("launchAtLoginButton");
    // Two clicks in a row, both within the first press's 300 ms pause.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The second press came before the first had finished: both take the same target.
    const QString target = on ? "disable" : "enable";
    QCOMPARE(facility->asked, QStringList({target, target}));
    QCOMPARE(facility->done, 0);
    // Both switches end, and the snack names the target they shared.
    QTRY_COMPARE(facility->done, 2);
    QTRY_COMPARE(world.snackText(), QString(on ? "Automatic launch at login turned off"
                                               : "Quelta Drovi will open automatically at login"));
    QVERIFY(!world.redSnack());
    QCOMPARE(page->launchAtLogin, !on);
    QCOMPARE(button->property("on").toBool(), !on);
    // The entry and the facility agree with the page and the button.
    QCOMPARE(QFileInfo::exists(world.autostartEntry()), !on);
    QCOMPARE(awaitTask(facility->real().isEnabled()), !on);
}

// Runs against the real keyring so that sign-out can be seen to keep the drive token there; a
// session bus is needed for it.
void TestDriveConnectPage::signOut() {
    SKIP_WITHOUT_FUSE();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        QSKIP("no session bus: run under scripts/with-keyring");
    }
    SiteWorld world(1.0, true);
    world.addSite("161", "Bottega", QString("bottega.quelta.example"));
    world.signIn();
    world.showList();
    world.mountFromCard("161");
    // Copy local path also closes the sheet, clearing the way to the sign-out button.
    QTest::mouseClick(world.sheetButton("copyLocalPath"), Qt::LeftButton);
    QTest::mouseClick(world.page()->findChild<QToolButton*>("logoutButton"), Qt::LeftButton);
    QTRY_VERIFY(world.openDialog("logoutDialog"));
    AppDialog* dialog = world.openDialog("logoutDialog");
    QCOMPARE(dialog->titleLabel()->text(), QString("Logout"));
    QTest::mouseClick(SiteWorld::action(dialog, "Logout"), Qt::LeftButton);
    // Sign-out leaves only the welcome screen; the 20 s wait covers ending the mount.
    QTRY_VERIFY_WITH_TIMEOUT(world.navigator()->depth() == 1 &&
                                 qobject_cast<WelcomePage*>(world.navigator()->top()),
                             20000);
    QVERIFY(!DesktopMountService::instance().process());
    QCOMPARE(world.env.settings().getStringList("drovi_desktop_mounted_pages"),
             std::optional<QStringList>(QStringList{}));
    SecureStore& secure = Registry::instance().secureStore();
    QCOMPARE(awaitTask(secure.read("login_key")), std::optional<QString>());
    QVERIFY(!world.env.settings().contains("user_id"));
    QVERIFY(!ProfileStore::instance().profile());
    // The drive token stays in the real Secret Service for the next sign-in.
    QCOMPARE(awaitTask(secure.read(CloudDriveService::tokenKey("161"))),
             std::optional(world.sites.front()->drive->password()));
    // Removed afterwards so the real keyring keeps nothing from the case.
    awaitTask(secure.remove(CloudDriveService::tokenKey("161")));
}

// Cancelling the question keeps the main container, the login key and the profile.
void TestDriveConnectPage::cancelledSignOutChangesNothing() {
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

// Explore from a root list, from a list pushed over the drive screen, and from the home that a
// sign-up leaves above the welcome screen.
void TestDriveConnectPage::exploreInApp_data() {
    QTest::addColumn<QString>("from");
    QTest::newRow("the root list") << "root";
    QTest::newRow("a list over the drive browser") << "driveBrowser";
    QTest::newRow("the home after a sign-up") << "signUp";
}

void TestDriveConnectPage::exploreInApp() {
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
        navigator->push(new DroviMainContainer);
    }
    QTRY_VERIFY(world.page() && !world.page()->loading);
    QTRY_VERIFY(world.card("171")->isVisible());
    // In the drive browser row the second site is explored, since the first is already open behind
    // the list.
    const QString id = from == "driveBrowser" ? QString("172") : QString("171");
    if (from == "driveBrowser") {
        world.mountFromCard("171");
        QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<DroviDashboardPage*>(navigator->top()));
        // The rclone process and request count before the switch, to show the new list's restore
        // changes neither.
        QProcess* const mount = DesktopMountService::instance().process();
        const qsizetype resolved = world.api->requests("webdav_access").size();
        QTest::mouseClick(navigator->top()->findChild<QToolButton*>("switchSiteButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(world.page() && !world.page()->loading);
        QTRY_VERIFY(world.card("172")->isVisible());
        // The switch pushed a new list over the drive screen: depth 2.
        QCOMPARE(navigator->depth(), 2);
        // The new list's restore finds the remembered site mounted and leaves the mount alone.
        QTRY_VERIFY(world.card("171")->look().mounted);
        QTest::qWait(200);
        QCOMPARE(DesktopMountService::instance().process(), mount);
        QCOMPARE(world.api->requests("webdav_access").size(), resolved);
    }
    const int depthBefore = navigator->depth();
    // The screen under the list, if any, which must be on top again after the explore.
    QWidget* below = depthBefore > 1 ? navigator->screens().at(depthBefore - 2) : nullptr;
    world.mountFromCard(id);
    QTest::mouseClick(world.sheetButton("exploreInApp"), Qt::LeftButton);
    // The WebDAV service switches to the explored site before the drive screen appears.
    QTRY_VERIFY(WebDAVService::instance().pageId() == id);
    QTRY_VERIFY(qobject_cast<DroviDashboardPage*>(navigator->top()));
    auto* drive = qobject_cast<DroviDashboardPage*>(navigator->top());
    QTRY_COMPARE(drive->findChild<ElidedLabel*>("dashboardSite")->text(),
                 QString(id == "171" ? "Bottega" : "Studio"));
    if (from == "driveBrowser") {
        QCOMPARE(navigator->depth(), 1); // the list closed over the drive screen below it
        QCOMPARE(navigator->top(), below);
    } else {
        // From the root list and after a sign-up the drive screen takes the list's place, so the
        // depth stays as it was.
        QCOMPARE(navigator->depth(), depthBefore);
        if (from == "signUp") {
            QVERIFY(qobject_cast<WelcomePage*>(navigator->screens().first()));
        }
    }
    // No live, shown list remains in any row.
    QVERIFY(!world.page());
}

void TestDriveConnectPage::screenshots_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Opens each screen state without mounting and saves it, once per theme; skipped unless an
// artifacts folder is set.
void TestDriveConnectPage::screenshots() {
    QFETCH(bool, dark);
    if (qEnvironmentVariableIsEmpty("QUELTA_TEST_ARTIFACTS")) {
        QSKIP("QUELTA_TEST_ARTIFACTS not set (CTest sets it)");
    }
    const QString theme = dark ? "dark" : "light";
    SiteWorld world;
    world.addSite("181", "Bottega Demo", QString("bottega-demo.quelta.example"), true, false);
    world.addSite("182", "Atelier senza dominio", std::nullopt);
    world.addSite("183", "Studio Demo", QString("studio-demo.quelta.example"), true, false);
    world.signIn();
    world.showList(dark);
    QTest::qWait(50);
    world.saveShot("site-list-" + theme + ".png");

    world.page()->_showMountedSiteOptions(world.card("181")->page());
    QTRY_VERIFY(world.openSheet());
    QTest::qWait(50);
    world.saveShot("site-sheet-" + theme + ".png");
    world.openSheet()->dismiss();
    QTRY_VERIFY(!world.openSheet());

    // _confirmRotation returns the answer as a task; dismissing the dialog makes it false.
    auto rotation = world.page()->_confirmRotation(
        "A token exists for this drive, but this computer does not hold it.");
    QTRY_VERIFY(world.openDialog("rotationDialog"));
    world.saveShot("site-token-question-" + theme + ".png");
    world.openDialog("rotationDialog")->dismiss();
    QVERIFY(!awaitTask(std::move(rotation)));

    // The error dialog is filled directly with a multi-line sample text.
    world.page()->_showMountError(
        "Bad state: Il disco non si e` montato:\n\n2026/12/15 10:00:01 ERROR : webdav root '': "
        "couldn't list files: 401 Unauthorized\n2026/12/15 10:00:01 CRITICAL: Fatal error: "
        "failed to mount FUSE fs\n\n(log: /home/user/.config/Quelta Drovi/drive.log)");
    QTRY_VERIFY(world.openDialog("mountErrorDialog"));
    world.saveShot("site-mount-error-" + theme + ".png");
    world.openDialog("mountErrorDialog")->dismiss();
}

QTEST_MAIN(TestDriveConnectPage)
#include "tst_drive_connect_page.moc"

// Start-up as a user meets it: what the window shows for what is stored, the console lines
// of failing steps, the critical error screen, and the root following theme changes.
#include "app/bootstrap.h"
#include "app/critical_error_screen.h"
#include "app/drovi_main_container.h"
#include "app/host_window.h"
#include "app/quelta_app.h"
#include "core/app_error.h"
#include "core/flavor_config.h"
#include "core/registry.h"
#include "core/stores/theme_store.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/theme_ext.h"
#include "platform/linux/xdg_launch_at_login.h"
#include "platform/process_setup.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_system_theme.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>
#include <QTest>

namespace {
// A secure store whose read always throws AppError with the text the error-screen tests look for,
// so any start-up step that reads a secret fails. Write and remove finish at once without storing
// anything.
class UnreachableSecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) override {
        throw AppError(QStringLiteral("The Secret Service is not available"));
        // Never reached, but it makes read a coroutine, so the throw ends up in the returned task
        // instead of escaping from the call to read itself.
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// Runs start-up into a window and gives what it showed.
struct Started {
    // The window that start-up draws into; it lives inside Started so it stays valid for the
    // test's checks after the start helpers return.
    HostWindow window;
    // Set by the content callback; it stays null if start-up never hands over a root.
    QWidget* root = nullptr;
};

// Creates the host window with a fixed title, position and size, then blocks on bootstrap through
// awaitTask. The callback records the root and makes it the window's content. Started sits on the
// heap so the raw pointer s captured by the callback still points at the same object after the
// unique_ptr is returned.
std::unique_ptr<Started> start() {
    auto started = std::make_unique<Started>();
    started->window.createHostWindow(QStringLiteral("Quelta Drovi"), {10, 10}, {1280, 720});
    Started* s = started.get();
    awaitTask(bootstrap([s](QWidget* root) {
        s->root = root;
        s->window.setContent(root);
    }));
    return started;
}

// The whole entry as the host runs it: the edition fixed, launch at login set up in a
// temporary folder, then start-up, with the signed-in test's secret read sent first.
std::unique_ptr<Started> startEntry(const QString& configHome) {
    // Set before the launch-at-login object is created and before mainDrovi runs, so the whole
    // entry sees the test folder as its configuration home.
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    Registry::instance().setLaunchAtLogin(std::make_unique<XdgLaunchAtLogin>());
    auto started = std::make_unique<Started>();
    started->window.createHostWindow(QStringLiteral("Quelta Drovi"), {10, 10}, {1280, 720});
    Started* s = started.get();
    // Unlike start, this runs the full entry with an empty argument list. The entry test never
    // calls initFlavor yet expects ordinary screens, so mainDrovi fixes the edition itself.
    awaitTask(mainDrovi({}, [s](QWidget* root) {
        s->root = root;
        s->window.setContent(root);
    }));
    return started;
}

// Fixes the edition: the name used in the title and a factory for the signed-in home screen. Tests
// that skip it get the critical error screen with "FlavorConfig not initialized", as the
// error-screen data shows.
void initFlavor() {
    FlavorValues values;
    values.appName = QStringLiteral("Quelta Drovi");
    values.home = []() -> QWidget* {
        return new DroviMainContainer;
    };
    FlavorConfig::initialize(values);
}

// Gives the objectName of the navigator's top screen, or an empty string when the root is not a
// QueltaApp (the critical error screen, for one) or nothing is on top. A failed start-up therefore
// compares unequal instead of crashing.
QString topName(QWidget* root) {
    auto* app = qobject_cast<QueltaApp*>(root);
    return app && app->navigator()->top() ? app->navigator()->top()->objectName() : QString();
}

// Screenshots are written only when QUELTA_TEST_ARTIFACTS names a folder, so ordinary runs leave
// no files; a failed save marks the calling test failed through QVERIFY.
void saveArtifact(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("QUELTA_TEST_ARTIFACTS");
    if (dir.isEmpty()) {
        return;
    }
    QDir().mkpath(dir);
    QVERIFY(widget->grab().save(QDir(dir).filePath(name)));
}

// Keeps the console entries that start with the error marker. One entry can hold several text
// lines (the error text, a break, then a call trace), so counts here are of logged errors, not of
// text lines.
QStringList errorLines(const QStringList& console) {
    QStringList lines;
    for (const QString& line : console) {
        if (line.startsWith(QStringLiteral("❌"))) {
            lines.append(line);
        }
    }
    return lines;
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private:
    // Points at the fake theme after the Registry has taken ownership of it; it is null until
    // useFakeSystemTheme runs, and each call replaces both the registered theme and this pointer.
    FakeSystemTheme* fakeTheme = nullptr;
    // Registers a fresh fake desktop theme and keeps a pointer to it, so tests can switch the
    // desktop between light and dark.
    void useFakeSystemTheme() {
        auto theme = std::make_unique<FakeSystemTheme>();
        fakeTheme = theme.get();
        Registry::instance().setSystemTheme(std::move(theme));
    }

private slots:
    // FlavorConfig outlives a single test, so it is cleared before each one; a test that skips
    // initFlavor then really starts with no edition fixed.
    void init() { FlavorConfig::reset(); }

    void nothingStoredShowsTheWelcomeScreen() {
        TestEnv env;
        useFakeSystemTheme();
        initFlavor();
        // Nothing is stored in TestEnv's settings or secure store, so start-up must land on the
        // welcome page, signed out, with no error logged.
        auto s = start();
        QCOMPARE(topName(s->root), QString("welcomePage"));
        QVERIFY(errorLines(env.console).isEmpty());
        QVERIFY(!qobject_cast<QueltaApp*>(s->root)->isLoggedIn());
        // The window appears once its first frame is painted, titled and placed.
        QTRY_VERIFY(s->window.firstFrameShown());
        QVERIFY(s->window.isVisible());
        QCOMPARE(s->window.windowTitle(), QString("Quelta Drovi"));
        QCOMPARE(s->window.geometry().size(), QSize(1280, 720));
        QCOMPARE(s->window.geometry().topLeft(), QPoint(10, 10));
    }

    // What the window paints as it appears is the finished welcome screen, laid out, not a
    // frame that the next turns of the event loop complete.
    void theFirstFrameIsTheFinishedWelcomeScreen() {
        TestEnv env;
        useFakeSystemTheme();
        initFlavor();
        auto started = std::make_unique<Started>();
        started->window.createHostWindow(QStringLiteral("Quelta Drovi"), {10, 10}, {1280, 720});
        QImage first;
        connect(&started->window, &HostWindow::shownOnFirstFrame, &started->window,
                [&] { first = started->window.grab().toImage(); });
        awaitTask(bootstrap([&](QWidget* root) { started->window.setContent(root); }));
        QTRY_VERIFY(started->window.firstFrameShown());
        QTest::qWait(100);
        QCOMPARE(first, started->window.grab().toImage());
    }

    void aStoredSessionShowsTheSpinnerThenTheHome_data() {
        QTest::addColumn<QString>("loginKey");
        QTest::newRow("login key") << "k-123";
        // An empty login key still counts as stored: this row expects the home screen just as a
        // real key does.
        QTest::newRow("empty login key counts") << "";
    }
    void aStoredSessionShowsTheSpinnerThenTheHome() {
        QFETCH(QString, loginKey);
        TestEnv env;
        FakeBackend backend; // the background refresh talks to this loopback stand-in only
        backend.useAsHosts();
        useFakeSystemTheme();
        initFlavor();
        // Both halves of a session are stored: the login key in the secure store and user id 42 in
        // the settings.
        awaitTask(env.secure().write("login_key", loginKey));
        env.settings().setInt("user_id", 42);
        auto s = start();
        QCOMPARE(topName(s->root), QString("droviMainContainer"));
        auto* home = qobject_cast<DroviMainContainer*>(
            qobject_cast<QueltaApp*>(s->root)->navigator()->top());
        QVERIFY(home);
        // start can return before or after the home finishes loading, so the spinner is only
        // checked while loading is still going on.
        if (!home->ready()) {
            QVERIFY(home->findChild<Spinner*>()->isVisibleTo(home));
        }
        QTRY_VERIFY(home->ready());
        QCOMPARE(home->content()->objectName(), QString("droviDriveConnectPage"));
        QVERIFY(errorLines(env.console).isEmpty());
    }

    void halfASessionIsSignedOut_data() {
        QTest::addColumn<bool>("withKey");
        QTest::newRow("login key only") << true;
        QTest::newRow("user id only") << false;
    }
    // One half of a session without the other is treated as signed out, so either row must land on
    // the welcome page.
    void halfASessionIsSignedOut() {
        QFETCH(bool, withKey);
        TestEnv env;
        useFakeSystemTheme();
        initFlavor();
        if (withKey) {
            awaitTask(env.secure().write("login_key", "k"));
        } else {
            env.settings().setInt("user_id", 7);
        }
        auto s = start();
        QCOMPARE(topName(s->root), QString("welcomePage"));
    }

    // Each row stores a value of the wrong type, or out of range, for one store. Start-up must log
    // exactly one error line for that store and still reach the welcome page.
    void aFailingStoreIsLoggedAndStartUpGoesOn_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("marker");
        QTest::newRow("theme mode 3")
            << "app_theme_mode" << QVariant(3) << "❌ ERROR INITIALIZING THEMESTORE: ";
        QTest::newRow("theme mode text")
            << "app_theme_mode" << QVariant("dark") << "❌ ERROR INITIALIZING THEMESTORE: ";
        QTest::newRow("locale number")
            << "feed_locale" << QVariant(5) << "❌ ERROR INITIALIZING LOCALESTORE: ";
        QTest::newRow("industry text") << "selected_industry_sector" << QVariant("retail")
                                       << "❌ ERROR INITIALIZING INDUSTRYSERVICE: ";
    }
    void aFailingStoreIsLoggedAndStartUpGoesOn() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, marker);
        TestEnv env;
        useFakeSystemTheme();
        // Makes the desktop dark, so the isDark check below can tell that the default "system"
        // mode was kept after the failed theme read.
        fakeTheme->dark = true;
        initFlavor();
        // Number rows are stored as integers and the rest as strings, so "dark" reaches the theme
        // store as text, not as a mode number.
        if (value.typeId() == QMetaType::Int) {
            env.settings().setInt(key, value.toInt());
        } else {
            env.settings().setString(key, value.toString());
        }
        auto s = start();
        const QStringList lines = errorLines(env.console);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(marker), qPrintable(lines.first()));
        // The error's text, a line break, then the call trace.
        QVERIFY(lines.first().contains('\n'));
        // The trace part, after the first line break, must hold at least frame "#0".
        QVERIFY(lines.first().section('\n', 1).contains("#0"));
        QCOMPARE(topName(s->root), QString("welcomePage"));
        // The theme stays at "system", which follows the (dark) desktop.
        QCOMPARE(ThemeStore::instance().mode(), ThemeMode::system);
        QVERIFY(qobject_cast<QueltaApp*>(s->root)->isDark());
    }

    void aBrokenProfileIsLoggedWhenSignedIn() {
        TestEnv env;
        FakeBackend backend;
        backend.useAsHosts();
        useFakeSystemTheme();
        initFlavor();
        awaitTask(env.secure().write("login_key", "k"));
        env.settings().setInt("user_id", 42);
        // A profile stored as the number 5 instead of JSON text makes the profile store fail. The
        // test expects that failure logged once and the signed-in home shown all the same.
        env.settings().setInt("user_profile_data", 5);
        auto s = start();
        const QStringList lines = errorLines(env.console);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("❌ ERROR INITIALIZING PROFILESTORE: "));
        QCOMPARE(topName(s->root), QString("droviMainContainer"));
    }

    void theBackgroundRefreshAsksForTheProfileAndTheSelectedSite_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected site") << true;
        QTest::newRow("no selected site") << false;
    }
    void theBackgroundRefreshAsksForTheProfileAndTheSelectedSite() {
        QFETCH(bool, selected);
        TestEnv env;
        FakeBackend backend;
        backend.useAsHosts();
        // Both endpoints answer with canned JSON. The refresh must always ask for the profile, and
        // ask for the site only when one is selected.
        backend.on("GET", "/api/profile/info/json/",
                   FakeReply::json(R"({"email":"owner@example.com","uid":"42"})"));
        backend.on("GET", "/api/admin_page/info/json",
                   FakeReply::json(R"({"id":"501","title":"Bottega"})"));
        useFakeSystemTheme();
        initFlavor();
        awaitTask(env.secure().write("login_key", "k"));
        env.settings().setInt("user_id", 42);
        if (selected) {
            env.settings().setString("selected_page_id", "501");
        }
        auto s = start();
        // The root is shown without waiting for the refresh.
        QCOMPARE(topName(s->root), QString("droviMainContainer"));
        // The refresh runs after start returns, so the request count is polled rather than read at
        // once.
        QTRY_COMPARE(backend.requests("GET", "/api/profile/info/json/").size(), 1);
        if (selected) {
            QTRY_COMPARE(backend.requests("GET", "/api/admin_page/info/json").size(), 1);
            // The site request carries the stored selected_page_id as its pageId query value.
            QCOMPARE(
                backend.requests("GET", "/api/admin_page/info/json").first().queryValue("pageId"),
                std::optional<QString>("501"));
        } else {
            // An absent request cannot be awaited, so the test waits a fixed 200 ms and then
            // checks that none arrived.
            QTest::qWait(200);
            QCOMPARE(backend.requests("GET", "/api/admin_page/info/json").size(), 0);
        }
    }

    // Without initFlavor the edition check fails first. With it, start-up gets as far as reading a
    // secret, which the unreachable store makes throw.
    void criticalFailuresShowTheErrorScreen_data() {
        QTest::addColumn<bool>("flavor");
        QTest::addColumn<QString>("text");
        QTest::newRow("edition not fixed") << false << "FlavorConfig not initialized";
        QTest::newRow("no secret service") << true << "The Secret Service is not available";
    }
    void criticalFailuresShowTheErrorScreen() {
        QFETCH(bool, flavor);
        QFETCH(QString, text);
        TestEnv env;
        useFakeSystemTheme();
        if (flavor) {
            initFlavor();
            Registry::instance().setSecureStore(std::make_unique<UnreachableSecureStore>());
        }
        auto s = start();
        auto* screen = qobject_cast<CriticalStartupErrorScreen*>(s->root);
        QVERIFY(screen);
        // The screen shows a fixed heading line followed by the error text.
        QCOMPARE(screen->text(), "Critical Startup Error:\n" + text);
        const QStringList lines = errorLines(env.console);
        QCOMPARE(lines.size(), 1);
        // The console line carries the error text, then a line break before the trace.
        QVERIFY(lines.first().startsWith("❌ CRITICAL STARTUP ERROR: " + text + "\n"));
        auto* label = screen->findChild<QLabel*>();
        // The label's look is pinned: 16 px text in the error red, centred, with 24 px margins on
        // every side of the screen.
        QCOMPARE(label->font().pixelSize(), 16);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xF44336));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(screen->layout()->contentsMargins(), QMargins(24, 24, 24, 24));
        // The screenshot is taken only once the window is shown, so it holds the painted screen.
        QTRY_VERIFY(s->window.isVisible());
        saveArtifact(&s->window, QStringLiteral("startup-critical-error.png"));
    }

    // The entry sends the signed-in test's read ahead of the other steps: its answer still
    // decides the first screen, and its failure still ends on the error screen.
    void theEntryTakesTheEarlySecretReadInItsTurn_data() {
        // An empty "shown" means the row expects the critical error screen rather than a named
        // page.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored") << ""
                                        << "welcomePage";
        QTest::newRow("a session") << "session"
                                   << "droviMainContainer";
        QTest::newRow("no secret service") << "unreachable"
                                           << "";
    }
    void theEntryTakesTheEarlySecretReadInItsTurn() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        TestEnv env;
        FakeBackend backend; // the background refresh talks to this loopback stand-in only
        backend.useAsHosts();
        useFakeSystemTheme();
        if (stored == "session") {
            awaitTask(env.secure().write("login_key", "k-1"));
            env.settings().setInt("user_id", 42);
        } else if (stored == "unreachable") {
            Registry::instance().setSecureStore(std::make_unique<UnreachableSecureStore>());
        }
        // env.dir() becomes the configuration home, which keeps the launch-at-login files inside
        // the test's folder.
        auto s = startEntry(env.dir());
        if (shown.isEmpty()) {
            auto* screen = qobject_cast<CriticalStartupErrorScreen*>(s->root);
            QVERIFY(screen);
            QCOMPARE(screen->text(),
                     QString("Critical Startup Error:\nThe Secret Service is not available"));
            QCOMPARE(errorLines(env.console).size(), 1);
        } else {
            QCOMPARE(topName(s->root), shown);
            // Only the row with both a login key and a user id stored may come out signed in.
            QCOMPARE(qobject_cast<QueltaApp*>(s->root)->isLoggedIn(), stored == "session");
            QVERIFY(errorLines(env.console).isEmpty());
        }
        QTRY_VERIFY(s->window.firstFrameShown());
    }

    void aMissingOrUnreadableSettingsFileIsNothingStored_data() {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("missing") << false;
        QTest::newRow("unreadable") << true;
    }
    void aMissingOrUnreadableSettingsFileIsNothingStored() {
        QFETCH(bool, unreadable);
        TestEnv env;
        useFakeSystemTheme();
        initFlavor();
        // The file sits in a subfolder that does not exist yet, so the "missing" row really has no
        // file.
        const QString path = QDir(env.dir()).filePath("elsewhere/settings.json");
        if (unreadable) {
            // Creating a directory at the file's own path leaves a path that exists but cannot be
            // read as a file.
            QDir().mkpath(path); // a folder where the file should be
        }
        // The registry's settings are replaced before start, so start-up reads this path. Either
        // case must behave like an empty store, with no error logged.
        Registry::instance().setSettings(std::make_unique<SettingsStore>(path));
        auto s = start();
        QCOMPARE(topName(s->root), QString("welcomePage"));
        QVERIFY(errorLines(env.console).isEmpty());
    }

    void theRootFollowsThemeChangesAndKeepsTheScreens() {
        TestEnv env;
        useFakeSystemTheme();
        initFlavor();
        auto s = start();
        auto* app = qobject_cast<QueltaApp*>(s->root);
        QTRY_VERIFY(s->window.isVisible());
        QVERIFY(!app->isDark());
        QCOMPARE(ThemeExt::theme(app).scaffoldBackground, QColor(0xF8F9FA));
        saveArtifact(&s->window, QStringLiteral("root-light.png"));
        // A second screen is pushed so the theme change can be checked to keep the navigator's
        // stack.
        app->navigator()->push(new QLabel("opened screen"));
        QPointer<QWidget> opened = app->navigator()->top();

        // The theme store announces dark.
        env.settings().setInt("app_theme_mode", 2);
        awaitTask(ThemeStore::instance().init());
        QVERIFY(app->isDark());
        QCOMPARE(ThemeExt::theme(app).scaffoldBackground, QColor(0x121212));
        // Right after the switch, a label named themeTransition covers the app and fades over 200
        // ms; it must be removed once the fade ends.
        auto* fade = app->findChild<QLabel*>("themeTransition");
        QVERIFY(fade);
        QCOMPARE(fade->findChild<QPropertyAnimation*>()->duration(), 200);
        // The stack still holds the welcome page plus the pushed screen, with the same widget on
        // top, so the theme change rebuilt no screens.
        QCOMPARE(app->navigator()->depth(), 2);
        QCOMPARE(app->navigator()->top(), opened.data());
        QTRY_VERIFY(!app->findChild<QLabel*>("themeTransition"));
        app->navigator()->pop();
        // Gives the pop a moment to repaint before the dark screenshot.
        QTest::qWait(50);
        saveArtifact(&s->window, QStringLiteral("root-dark.png"));

        // Mode "light" ignores the desktop; the desktop switching changes nothing then.
        env.settings().setInt("app_theme_mode", 1);
        awaitTask(ThemeStore::instance().init());
        QVERIFY(!app->isDark());
        // With mode light set, a dark desktop leaves the app light.
        fakeTheme->set(true);
        QVERIFY(!app->isDark());
    }

    void systemModeFollowsTheDesktopLive() {
        TestEnv env;
        useFakeSystemTheme();
        initFlavor();
        auto s = start();
        auto* app = qobject_cast<QueltaApp*>(s->root);
        QVERIFY(!app->isDark());
        // In the default system mode the app follows each desktop switch at once, without
        // re-running any store's init.
        fakeTheme->set(true);
        QVERIFY(app->isDark());
        // The application palette follows too, taking the same dark background as the scaffold.
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x121212));
        fakeTheme->set(false);
        QVERIFY(!app->isDark());
    }

    void theStoredLocaleDecidesTheLanguage() {
        TestEnv env;
        useFakeSystemTheme();
        initFlavor();
        // Stored as "pt-BR", the locale makes the app's language Portuguese.
        env.settings().setString("feed_locale", "pt-BR");
        auto s = start();
        QCOMPARE(qobject_cast<QueltaApp*>(s->root)->language().language(), QLocale::Portuguese);
    }

    void theRootsMessageAreaServesGlobalMessages() {
        TestEnv env;
        useFakeSystemTheme();
        initFlavor();
        auto s = start();
        auto* app = qobject_cast<QueltaApp*>(s->root);
        // The global messenger key points at the root's own message area for as long as the root
        // exists.
        QCOMPARE(scaffoldMessengerKey.data(), app->messenger());
        showGlobalSnack("saved");
        QCOMPARE(app->messenger()->current()->message(), QString("saved"));
        // Destroying Started destroys the root, and the key must then be null.
        s.reset();
        QVERIFY(scaffoldMessengerKey.isNull());
        showGlobalSnack("after the root"); // nothing to show it in, nothing fails
    }

    void argumentsReachTheApplicationAsUtf8() {
        // The first entry, the program path, is left out, and the rest come back as UTF-8 bytes,
        // so the non-ASCII last argument becomes several bytes. With only the program path given,
        // nothing is left.
        const QByteArrayList args = ProcessSetup::collectEngineArguments(
            {"/opt/quelta/quelta-drovi", "a", "b", QString::fromUtf8("é✓")});
        QCOMPARE(args, QByteArrayList({"a", "b", QByteArray("\xc3\xa9\xe2\x9c\x93")}));
        QVERIFY(ProcessSetup::collectEngineArguments({"/opt/quelta/quelta-drovi"}).isEmpty());
    }
};

// Creates a QApplication, which the host window and the widgets in these tests need.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

// The theme follows the desktop while screens are open: each screen built in one look and then
// switched to the other paints exactly what the same screen built in that other look paints,
// both ways, also after a change of tab.
#include "app/quelta_app.h"
#include "auth/screens/sign_in_page.h"
#include "auth/screens/sign_up_page.h"
#include "core/flavor_config.h"
#include "core/registry.h"
#include "core/stores/theme_store.h"
#include "core/ui/dialogs.h"
#include "core/ui/navigator.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/fake_site_api.h"
#include "support/fake_system_theme.h"
#include "support/test_env.h"
#include "support/webdav_server.h"
#include "workspace/screens/drovi_chat_page.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/drovi_drive_connect_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The program signed in over the stand-in backend, with a real drive connected.
struct World {
    World() : api(backend), sites(backend) {
        backend.useAsHosts();
        auto theme = std::make_unique<FakeSystemTheme>();
        // The Registry takes ownership of the theme. system keeps a raw pointer to it so the test
        // can later assign dark and call set on the same object the program reads.
        system = theme.get();
        Registry::instance().setSystemTheme(std::move(theme));
        env.settings().setInt(QStringLiteral("app_theme_mode"), 0); // follows the desktop
        awaitTask(ThemeStore::instance().init());
        FlavorValues values;
        values.appName = QStringLiteral("Quelta Drovi");
        values.home = [] {
            return new QWidget;
        };
        FlavorConfig::initialize(values);
        QDir().mkpath(drive.filePath(QStringLiteral("quelta")));
        // The quelta folder was made just above, so quelta/guide.md can open. Each file holds one
        // line, and a file that fails to open is skipped without failing the setup.
        for (const char* name : {"index.html", "notes.md", "quelta/guide.md"}) {
            QFile file(drive.filePath(QLatin1String(name)));
            if (file.open(QIODevice::WriteOnly)) {
                file.write("text\n");
            }
        }
        // The site is registered and the drive connected only once the server has started.
        // Otherwise started and connected both stay false, and the test checks those first.
        started = drive.start();
        if (started) {
            // The site's id and name are the same "501" and "Bottega" passed to connect below, and
            // its address is the running drive's URL.
            sites.addSite({"501", "Bottega", QStringLiteral("bottega.quelta.example"), drive.url(),
                           QStringLiteral("hash-only")});
            connected = awaitTask(WebDAVService::instance().connect(
                drive.url(), drive.user(), drive.password(), QStringLiteral("Bottega"),
                QStringLiteral("501")));
        }
    }
    // The app is destroyed first, before the WebDAV singleton and flavor config its screens used
    // are reset. Last, a plain SystemTheme takes the fake's place in the registry.
    ~World() {
        app.reset();
        WebDAVService::resetInstance();
        FlavorConfig::reset();
        Registry::instance().setSystemTheme(std::make_unique<SystemTheme>());
    }

    // The root in the desktop's present look with `screen` on top, painted once it settles.
    QImage build(const std::function<QWidget*()>& screen, const QString& tab) {
        // Each call replaces any earlier app. The second build in a test therefore destroys the
        // switched one and starts fresh in whatever look the fake theme reports at that moment.
        app = std::make_unique<QueltaApp>(false);
        app->resize(1000, 760);
        app->show();
        // An unexposed window yields a null image, which then fails the size comparison in the
        // test.
        if (!QTest::qWaitForWindowExposed(app.get())) {
            return {};
        }
        // A null from screen leaves the root's own welcome screen on top; any other widget is
        // pushed onto the navigator.
        if (QWidget* top = screen()) {
            app->navigator()->push(top);
        }
        // The tab is chosen only after loading has settled, so the click lands on a finished
        // screen. selectTab settles again before the picture is taken.
        settle();
        if (!tab.isEmpty()) {
            selectTab(tab);
        }
        return paint();
    }

    void selectTab(const QString& tab) {
        // tab is the object name of a button on the top screen, such as tabConnect. A missing
        // button fails with that name, but QVERIFY2 only returns from this helper, so the caller
        // keeps going.
        auto* button = app->navigator()->top()->findChild<QAbstractButton*>(tab);
        QVERIFY2(button, qPrintable(tab));
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    // Until the screen's loading is over and the theme's cross-fade has ended.
    void settle() {
        // The check runs twice, each time after a short pause. A load or fade that begins after
        // the first quiet check is still waited out.
        QTest::qWait(50);
        // Polls busy for up to 20000 ms and fails the test if it never clears.
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 20000);
        QTest::qWait(50);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 20000);
    }
    bool busy() const {
        // Any child with this name counts as busy, whatever screen is on top.
        if (app->findChild<QWidget*>(QStringLiteral("themeTransition"))) {
            return true;
        }
        QWidget* top = app->navigator()->top();
        // Only the dashboard and the site list report loading. Every other screen is idle once no
        // transition child remains.
        if (auto* dashboard = qobject_cast<DroviDashboardPage*>(top)) {
            return dashboard->loading();
        }
        if (auto* list = qobject_cast<DroviDriveConnectPage*>(top)) {
            return list->loading();
        }
        return false;
    }

    // Grabs the whole root window, so everything on screen is compared, not just the top page.
    QImage paint() const { return app->grab().toImage(); }

    TestEnv env;
    FakeBackend backend;
    FakeDroviApi api;
    FakeSiteApi sites;
    WebDavServer drive{QStringLiteral("bottega.quelta.example"), QStringLiteral("dummy-token")};
    FakeSystemTheme* system = nullptr;
    bool started = false;
    bool connected = false;
    std::unique_ptr<QueltaApp> app;
};

// Where two pictures of the same size differ: the number of pixels and their bounds.
std::pair<int, QRect> differences(const QImage& a, const QImage& b) {
    // Assumes b is at least as large as a; the test compares sizes first. bounds grows as a union
    // of one-pixel rectangles. For example, differing pixels at (2,3) and (5,1) give x 2, y 1,
    // width 4, height 3. With no differences, bounds stays a null QRect.
    int count = 0;
    QRect bounds;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // pixel returns the full ARGB value, so a change in alpha alone counts as a
            // difference.
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++count;
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return {count, bounds};
}

void saveShot(const QImage& image, const QString& name) {
    // Pictures are written only when QUELTA_TEST_ARTIFACTS names a folder; otherwise a failing row
    // leaves nothing on disk.
    const QString dir = qEnvironmentVariable("QUELTA_TEST_ARTIFACTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name));
    }
}

} // namespace

class TestThemeSwitch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A blinking caret would paint differently from one picture to the next.
        QApplication::setCursorFlashTime(0);
    }

    // Ten screens in two directions give twenty rows. The tab column is empty except for the two
    // drive rows that change tab after the switch.
    void aSwitchedScreenPaintsAsOneBuiltInItsLook_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("tab"); // chosen after the switch
        QTest::addColumn<bool>("fromDark");
        const struct {
            const char* name;
            const char* screen;
            const char* tab;
        } rows[] = {
            {"welcome", "welcome", ""},
            {"sign-in", "signIn", ""},
            {"sign-up", "signUp", ""},
            {"site list", "siteList", ""},
            {"drive tab", "drive", ""},
            {"connect tab", "connect", ""},
            {"settings tab", "settings", ""},
            {"drive tab, then the connect tab", "drive", "tabConnect"},
            {"drive tab, then the settings tab", "drive", "tabSettings"},
            {"assistant chat", "chat", ""},
        };
        for (const auto& row : rows) {
            for (const bool fromDark : {false, true}) {
                // Names read as the screen, then the direction, e.g. "sign-in, dark to light" when
                // fromDark is true.
                QTest::addRow("%s, %s", row.name, fromDark ? "dark to light" : "light to dark")
                    << QString::fromLatin1(row.screen) << QString::fromLatin1(row.tab) << fromDark;
            }
        }
    }

    void aSwitchedScreenPaintsAsOneBuiltInItsLook() {
        QFETCH(QString, screen);
        QFETCH(QString, tab);
        QFETCH(bool, fromDark);
        // Each row builds its own World, with its own app, fake backend, drive server and fake
        // theme.
        World world;
        // If the server failed to start, its error string becomes the failure message. Every later
        // step needs the connected drive.
        QVERIFY2(world.started, qPrintable(world.drive.errorString()));
        QVERIFY(world.connected);
        // Each call makes a new page, so the switched build and the fresh build never share a
        // widget. A name not listed here falls through to nullptr, as the welcome screen does.
        const std::function<QWidget*()> make = [screen]() -> QWidget* {
            if (screen == QLatin1String("signIn")) {
                return new SignInPage;
            }
            if (screen == QLatin1String("signUp")) {
                return new SignUpPage;
            }
            if (screen == QLatin1String("siteList")) {
                return new DroviDriveConnectPage;
            }
            if (screen == QLatin1String("drive")) {
                return new DroviDashboardPage(0);
            }
            if (screen == QLatin1String("connect")) {
                return new DroviDashboardPage(1);
            }
            if (screen == QLatin1String("settings")) {
                return new DroviDashboardPage(2);
            }
            if (screen == QLatin1String("chat")) {
                return new DroviChatPage;
            }
            return nullptr; // the welcome screen is the root's own
        };

        // The starting look is assigned directly before anything is built. set with the opposite
        // value then plays the desktop changing while the screen is open.
        world.system->dark = fromDark;
        world.build(make, QString());
        world.system->set(!fromDark);
        world.settle();
        if (!tab.isEmpty()) {
            // The tab change comes after the switch, so a tab first shown after the switch must
            // also paint in the new look.
            world.selectTab(tab);
        }
        // Captured while this app still exists, because the build below destroys it.
        const QImage switched = world.paint();

        // The same screen built in the look switched to.
        const QImage built = world.build(make, tab);
        // A size mismatch, such as a null image from an unexposed window, fails here before pixels
        // are compared.
        QCOMPARE(switched.size(), built.size());
        const auto [count, bounds] = differences(switched, built);
        // Pictures are saved only on failure. They are named for the screen, the tab if any and
        // the direction, e.g. theme-switch-drive-tabConnect-to-light-switched.png.
        if (count > 0) {
            const QString name = QStringLiteral("theme-switch-%1%2-%3")
                                     .arg(screen, tab.isEmpty() ? QString() : "-" + tab,
                                          fromDark ? "to-light" : "to-dark");
            saveShot(switched, name + "-switched.png");
            saveShot(built, name + "-built.png");
        }
        // The message gives the count and the box around all differing pixels as x,y then width x
        // height.
        QVERIFY2(count == 0, qPrintable(QStringLiteral("%1 pixels differ within (%2,%3 %4x%5)")
                                            .arg(count)
                                            .arg(bounds.x())
                                            .arg(bounds.y())
                                            .arg(bounds.width())
                                            .arg(bounds.height())));
    }
};

// QTEST_MAIN creates a QApplication here, which the widgets, window exposure and grabbing need.
QTEST_MAIN(TestThemeSwitch)
#include "tst_theme_switch.moc"

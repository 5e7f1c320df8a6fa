/*
 * Builds a whole program world for the drive tests and takes it down again. The constructor layers
 * TestEnv, and optionally a keychain store, then the fake backend and site API, mount-tool options
 * under the temporary root, a file-manager script that logs each path it is asked to open, an XDG
 * autostart folder and the flavor config. Cases then add sites, sign in, remember mounted pages
 * and show the app; the lookup helpers find the visible page, cards, sheet, dialogs and snack. The
 * destructor closes the app, drains the mount service, clears mounts and restores XDG_CONFIG_HOME.
 */
#include "support/site_world.h"

#include "app/drovi_main_container.h"
#include "app/screen_slots.h"
#include "core/flavor_config.h"
#include "core/registry.h"
#include "core/stores/profile_store.h"
#include "core/stores/theme_store.h"
#include "core/ui/navigator.h"
#include "drive/cloud_drive_service.h"
#include "drive/desktop_mount_service.h"
#include "platform/impl/keychain_secure_store.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/test_files.h"

#include <QCborMap>
#include <QDir>
#include <QtTest>

namespace {
// Writes an executable shell script; false when it cannot.
bool writeScript(const QString& path, const QByteArray& text) {
    // Only the owner gets read, write and execute rights.
    return TestFiles::writeFile(path, text) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

SiteWorld::SiteWorld(double timeScale, bool realKeyring) : env(timeScale) {
    // env is built before this body runs, so the keychain store replaces the in-memory store it
    // installed.
    if (realKeyring) {
        Registry::instance().setSecureStore(
            std::make_unique<KeychainSecureStore>(QStringLiteral("Quelta Drovi Test")));
    }
    backend.useAsHosts();
    api = std::make_unique<FakeSiteApi>(backend);
    // Config, mount folders and opener all lie under root, so nothing is written outside the
    // temporary folder.
    options = LinuxMountTools::Options::defaults();
    options.supportDir = root.filePath("config/Quelta Drovi");
    options.mountFolders = {root.filePath("home/Quelta Drovi"),
                            root.filePath("home/Quelta Drovi 2")};
    options.opener = root.filePath("bin/open-folder");
    // The script appends its first argument as one line of openedLog, which opened() reads back;
    // the log path is single-quoted so the spaces in it are kept.
    if (!writeScript(options.opener,
                     "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedLog().toUtf8() + "'\n")) {
        qWarning() << "the file manager stand-in was not written";
    }
    installMountTools();
    // The earlier value is kept, null when the variable was unset, so the destructor can either
    // restore it or unset it.
    savedXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", root.filePath("xdg").toUtf8());
    auto launch = std::make_unique<XdgLaunchAtLogin>();
    launch->setup(QStringLiteral("Quelta Drovi"), QStringLiteral("/opt/quelta/quelta-drovi"));
    // A raw pointer is kept before ownership moves to the registry, for autostartEntry.
    launchAtLogin = launch.get();
    Registry::instance().setLaunchAtLogin(std::move(launch));
    FlavorValues values;
    values.appName = QStringLiteral("Quelta Drovi");
    values.home = [] {
        return new DroviMainContainer;
    };
    values.welcome = makeWelcomePage;
    FlavorConfig::initialize(values);
}

SiteWorld::~SiteWorld() {
    // The app is destroyed before the mount service is drained and the flavor config is reset.
    app.reset();
    auto& service = DesktopMountService::instance();
    try {
        awaitTask(service.unmountAll());
        awaitTask(service.awaitStopped());
    } catch (...) {
        // Changes that cannot leave keep the mount: it is ended below, so the service
        // forgets it, or the next case would find it.
        service.abandon();
    }
    // This runs whether the unmount succeeded or the mount was abandoned.
    MountTable::clear(options.supportDir + "/rclone.conf", options.mountFolders);
    FlavorConfig::reset();
    if (savedXdg.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", savedXdg);
    }
}

void SiteWorld::installMountTools() {
    Registry::instance().setMountTools(std::make_unique<LinuxMountTools>(options));
}

void SiteWorld::useRcloneMount(const QByteArray& mount) {
    const QString bin = root.filePath("stub");
    // The stub passes "obscure" through to /usr/bin/rclone and runs the shell text `mount` for any
    // other first argument. If writing fails, QVERIFY returns here and programDir stays unchanged.
    QVERIFY(
        writeScript(bin + "/rclone",
                    "#!/bin/sh\n[ \"$1\" = obscure ] && exec /usr/bin/rclone \"$@\"\n" + mount));
    options.programDir = bin;
    installMountTools();
}

DemoSite& SiteWorld::addSite(const QString& id, const QString& title, std::optional<QString> domain,
                             bool saved, bool withDrive) {
    auto site = std::make_unique<DemoSite>();
    site->id = id;
    site->title = title;
    site->domain = domain;
    // For example, the site "s1" gets the token "token-of-s1".
    const QString token = QStringLiteral("token-of-") + id;
    // A drive needs both withDrive and a domain; without one, the backend gets an empty drive URL
    // and nothing is saved, even when saved is true.
    if (withDrive && domain) {
        site->drive = std::make_unique<WebDavServer>(*domain, token);
        if (!TestFiles::writeFile(site->drive->filePath("index.html"),
                                  "<h1>" + title.toUtf8() + "</h1>\n") ||
            !site->drive->start()) {
            // A failed start only warns, and the site is still added with that drive.
            qWarning() << "drive did not start:" << site->drive->errorString();
        }
    }
    // The backend keeps only the hash of a token it showed before.
    api->addSite({id, title, domain, site->drive ? site->drive->url() : QString(),
                  QStringLiteral("hash-only")});
    if (saved && site->drive) {
        awaitTask(Registry::instance().secureStore().write(CloudDriveService::tokenKey(id), token));
    }
    sites.push_back(std::move(site));
    // Sites are held by unique_ptr, so the returned reference stays valid as more sites are
    // pushed.
    return *sites.back();
}

void SiteWorld::signIn(const QString& email) {
    awaitTask(Registry::instance().secureStore().write("login_key", "login-key-1"));
    env.settings().setInt("user_id", 77);
    // Only a null email skips the profile; an empty but non-null one still stores a profile with
    // an empty email.
    if (!email.isNull()) {
        QCborMap json;
        json.insert(QStringLiteral("email"), email);
        awaitTask(ProfileStore::instance().setProfile(Profile::fromJson(json)));
    }
}

void SiteWorld::remember(const QStringList& ids) {
    env.settings().setStringList(QStringLiteral("drovi_desktop_mounted_pages"), ids);
}

void SiteWorld::show(bool dark) {
    // The mode is written before ThemeStore::init reads the settings; dark stores 2 and light
    // stores 1.
    env.settings().setInt(QStringLiteral("app_theme_mode"), dark ? 2 : 1);
    awaitTask(ThemeStore::instance().init());
    app = std::make_unique<QueltaApp>(true);
    app->resize(1000, 700);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
}

void SiteWorld::showList(bool dark) {
    show(dark);
    // A failed QTRY_VERIFY returns from showList, so the card wait below only runs once a loaded
    // page is found.
    QTRY_VERIFY(page() && !page()->loading());
    // Cards added to a shown list appear at the next turn of the event loop.
    const QList<SiteCard*> cards = page()->cards();
    QTRY_VERIFY(
        std::all_of(cards.begin(), cards.end(), [](SiteCard* c) { return c->isVisible(); }));
}

Navigator* SiteWorld::navigator() const {
    return app->navigator();
}

DroviDriveConnectPage* SiteWorld::page() const {
    const QList<DroviDriveConnectPage*> pages = app->findChildren<DroviDriveConnectPage*>();
    for (auto* p : pages) {
        // A page the Navigator no longer holds alive, or one that is hidden, is passed over.
        if (Navigator::isAlive(p) && p->isVisible()) {
            return p;
        }
    }
    return nullptr;
}

SiteCard* SiteWorld::card(const QString& id) const {
    // page() must not be null here; showList makes sure of that first.
    for (SiteCard* c : page()->cards()) {
        if (c->page().id == id) {
            return c;
        }
    }
    return nullptr;
}

BottomSheet* SiteWorld::openSheet() const {
    for (auto* sheet : app->window()->findChildren<BottomSheet*>()) {
        if (sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

AppDialog* SiteWorld::openDialog(const QString& name) const {
    for (auto* dialog : app->window()->findChildren<AppDialog*>()) {
        if (dialog->isVisible() && dialog->objectName() == name) {
            return dialog;
        }
    }
    return nullptr;
}

QPushButton* SiteWorld::action(AppDialog* dialog, const QString& text) {
    for (QPushButton* a : dialog->actions()) {
        if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

SnackBar* SiteWorld::snack() const {
    return app->messenger()->current();
}

bool SiteWorld::redSnack() const {
    // Compares with one fixed colour, exactly.
    return snack() && snack()->background() == QColor(0xDC2626);
}

void SiteWorld::mountFromCard(const QString& id) {
    // The sheet wait allows 40 seconds; the mount is then checked through the service, not the
    // screen.
    QTest::mouseClick(card(id)->mountButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(openSheet(), 40000);
    QVERIFY(DesktopMountService::instance().isMountedPage(id));
}

QStringList SiteWorld::opened() const {
    // A missing log gives an empty list, and blank lines are skipped.
    return QString::fromUtf8(TestFiles::readFile(openedLog())).split('\n', Qt::SkipEmptyParts);
}

void SiteWorld::saveShot(const QString& name) const {
    const QString dir = qEnvironmentVariable("QUELTA_TEST_ARTIFACTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        // Unlike ScreenWindow::saveShot, a failed save fails the case.
        QVERIFY(app->window()->grab().save(QDir(dir).filePath(name)));
    }
}

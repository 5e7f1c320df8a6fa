#pragma once

#include "app/quelta_app.h"
#include "core/ui/dialogs.h"
#include "core/ui/snack.h"
#include "platform/linux/linux_mount_tools.h"
#include "platform/linux/xdg_launch_at_login.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/test_env.h"
#include "support/tracked_temp_dir.h"
#include "support/webdav_server.h"
#include "workspace/screens/drovi_drive_connect_page.h"
#include "workspace/screens/site_card.h"

#include <QPushButton>
#include <memory>
#include <optional>
#include <vector>

class Navigator;

// One demo site: its record at the backend and its real drive.
struct DemoSite {
    QString id;
    QString title;
    std::optional<QString> domain;
    std::unique_ptr<WebDavServer> drive;
};

// The signed-in program on screen over a world of its own: settings and secure store, the
// stand-in backend with its site API, real drives, mount folders, an autostart folder and a
// file manager that records what it was asked to open. Whatever a case does, it leaves no
// rclone and no mount behind.
class SiteWorld {
public:
    explicit SiteWorld(double timeScale = 1.0, bool realKeyring = false);
    ~SiteWorld();
    SiteWorld(const SiteWorld&) = delete;
    SiteWorld& operator=(const SiteWorld&) = delete;

    void installMountTools();
    // An rclone that obscures for real but whose mount runs the shell text `mount` instead.
    void useRcloneMount(const QByteArray& mount);
    // A site at the backend. With a drive, a real WebDAV server whose password is `token`;
    // `saved` puts that token in the secure store as an earlier connection would have.
    DemoSite& addSite(const QString& id, const QString& title, std::optional<QString> domain,
                      bool saved = true, bool withDrive = true);
    void signIn(const QString& email = QStringLiteral("owner@quelta.example"));
    void remember(const QStringList& ids);
    void show(bool dark = false);
    // Shows the program and waits for the site list to finish loading.
    void showList(bool dark = false);

    Navigator* navigator() const;
    DroviDriveConnectPage* page() const;
    SiteCard* card(const QString& id) const;
    template <typename T = QPushButton> T* sheetButton(const QString& name) const {
        BottomSheet* sheet = openSheet();
        return sheet ? sheet->findChild<T*>(name) : nullptr;
    }
    BottomSheet* openSheet() const;
    AppDialog* openDialog(const QString& name) const;
    static QPushButton* action(AppDialog* dialog, const QString& text);
    SnackBar* snack() const;
    QString snackText() const { return snack() ? snack()->message() : QString(); }
    bool redSnack() const;

    // Mounts a site from its card and waits for its sheet.
    void mountFromCard(const QString& id);

    QStringList opened() const;
    QString openedLog() const { return root.filePath("opened.txt"); }
    QString autostartEntry() const { return launchAtLogin->entryPath(); }
    void saveShot(const QString& name) const;

    TrackedTempDir root;
    TestEnv env;
    FakeBackend backend;
    std::unique_ptr<FakeSiteApi> api;
    LinuxMountTools::Options options;
    XdgLaunchAtLogin* launchAtLogin = nullptr;
    std::vector<std::unique_ptr<DemoSite>> sites;
    QByteArray savedXdg;
    std::unique_ptr<QueltaApp> app;
};

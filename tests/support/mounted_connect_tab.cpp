/*
 * Sets up and tears down a mounted Connect tab for UI tests. setUp builds the environment and the
 * mount tools, a fake backend and site API, and a real WebDAV drive that accepts only the current
 * token. It then connects the drive client with the old token, mounts the site and shows the tab.
 * The API's drive-change callback replaces the drive server, so after a change only the new name
 * and token work. tearDown undoes this in reverse, closing the window first and dropping the
 * environment last.
 */
#include "support/mounted_connect_tab.h"

#include "core/registry.h"
#include "drive/cloud_drive_service.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/mount_table.h"
#include "support/mount_world.h"

#include <QDir>
#include <QTest>

void MountedConnectTab::setUp() {
    // Skips, or fails, before anything is created.
    SKIP_WITHOUT_FUSE();
    env = std::make_unique<TestEnv>();
    options = LinuxMountTools::Options::defaults();
    options.supportDir = root.filePath("config/Quelta Drovi");
    options.mountFolders = {root.filePath("home/Quelta Drovi")};
    Registry::instance().setMountTools(std::make_unique<LinuxMountTools>(options));
    backend = std::make_unique<FakeBackend>();
    backend->useAsApiHost();
    api = std::make_unique<FakeSiteApi>(*backend);
    WebDAVService::resetInstance();

    // The drive starts with the site's old token, the same one stored in the secure store below.
    drive = std::make_unique<WebDavServer>(site, QStringLiteral("dummy-old-token-1234"),
                                           root.filePath("drive"));
    // The served folder is made before the server starts, and every replacement drive serves the
    // same folder, so files survive a change of name or token.
    QDir().mkpath(root.filePath("drive"));
    QVERIFY2(drive->start(), qPrintable(drive->errorString()));
    api->onDriveChange([this](const FakeSiteApi::Site& changed) {
        // The old credentials stop at once; the drive answers only to the new ones.
        drive = std::make_unique<WebDavServer>(
            *changed.domain,
            changed.token.isEmpty() ? QStringLiteral("not-issued-yet") : changed.token,
            root.filePath("drive"));
        // Returns the new drive's URL, or an empty text when it could not start.
        return drive->start() ? drive->url() : QString();
    });
    api->addSite({"501", "Bottega", site, drive->url(), QStringLiteral("dummy-old-token-1234")});
    api->queueTokens({QStringLiteral("dummy-new-token-5678")});
    // The stored token matches the drive's, so the connect below can reach it.
    awaitTask(env->secure().write(CloudDriveService::tokenKey("501"),
                                  QStringLiteral("dummy-old-token-1234")));
    awaitTask(CloudDriveService::connect(QStringLiteral("Bottega"), QStringLiteral("501")));
    // This local names the drive client, not the drive member; its host, user and token are what
    // the mount is given.
    const WebDAVService& drive = WebDAVService::instance();
    awaitTask(DesktopMountService::instance().mountSite(
        {"501", *drive.host(), *drive.username(), *drive.token()}));
    QVERIFY(DesktopMountService::instance().isMountedPage("501"));

    window = std::make_unique<ScreenWindow>(false, QSize(900, 1400));
    tab = new DroviConnectTab;
    window->show(tab);
}

void MountedConnectTab::tearDown() {
    // The window and the tab in it go first, before the mount they show is ended.
    window.reset();
    auto& mounts = DesktopMountService::instance();
    try {
        awaitTask(mounts.unmountAll());
        awaitTask(mounts.awaitStopped());
    } catch (...) {
        // A mount that could not end is ended below: the service forgets it.
        mounts.abandon();
    }
    // The same clearing as MountWorld's destructor, over this fixture's single folder and
    // configuration path.
    MountTable::clear(options.supportDir + QStringLiteral("/rclone.conf"), options.mountFolders);
    drive.reset();
    api.reset();
    backend.reset();
    WebDAVService::resetInstance();
    // The environment goes last, after every service set up over it.
    env.reset();
}

void MountedConnectTab::confirmAction(QPushButton* button, const QString& answer) {
    // QVERIFY returns from this function on failure, so nothing is clicked after a missing button
    // or action.
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Retries until the confirmation dialog is shown or QTRY_VERIFY's timeout passes.
    QTRY_VERIFY(window->dialog());
    QPushButton* action = ScreenWindow::action(window->dialog(), answer);
    QVERIFY(action);
    QTest::mouseClick(action, Qt::LeftButton);
}

QPushButton* MountedConnectTab::chip(const QString& domain) const {
    // Gives the first "domainChip" whose domain property equals `domain`, or nullptr when none
    // does.
    for (QPushButton* c : tab->findChildren<QPushButton*>("domainChip")) {
        if (c->property("domain").toString() == domain) {
            return c;
        }
    }
    return nullptr;
}

#pragma once

#include "platform/linux/linux_mount_tools.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "support/tracked_temp_dir.h"
#include "support/webdav_server.h"
#include "workspace/screens/drovi_connect_tab.h"

#include <QPushButton>
#include <memory>

// The Connect tab on screen over the site bottega.quelta.example, mounted with the real rclone
// over FUSE from a real WebDAV drive that answers only to the site's present name and token, as
// the stand-in site API hands them out.
class MountedConnectTab {
public:
    static inline const QString site = QStringLiteral("bottega.quelta.example");

    // Mounts the site and shows the tab; the case fails, or without FUSE skips, when it cannot.
    void setUp();
    // Closes the tab and ends the mount, whatever the case left.
    void tearDown();
    // Clicks the tab's `button` and confirms with `answer`.
    void confirmAction(QPushButton* button, const QString& answer);
    QPushButton* chip(const QString& domain) const;

    TrackedTempDir root;
    std::unique_ptr<TestEnv> env;
    LinuxMountTools::Options options;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<FakeSiteApi> api;
    std::unique_ptr<WebDavServer> drive;
    std::unique_ptr<ScreenWindow> window;
    DroviConnectTab* tab = nullptr;
};

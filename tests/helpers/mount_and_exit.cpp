// Mounts one site as the program does, writes a file through the mounted folder and ends without
// unmounting, as the program does when its window is closed: its rclone keeps serving the folder.
// Arguments: the settings file, the support folder, the mount folder, the drive address and user;
// the token comes on standard input.

#include "core/registry.h"
#include "core/settings_store.h"
#include "drive/desktop_mount_service.h"
#include "platform/linux/linux_mount_tools.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: mount_and_exit SETTINGS SUPPORT FOLDER URL USER\n");
        return 2;
    }
    auto& registry = Registry::instance();
    registry.setSettings(std::make_unique<SettingsStore>(args[1]));
    LinuxMountTools::Options options = LinuxMountTools::Options::defaults();
    options.supportDir = args[2];
    options.mountFolders = {args[3]};
    registry.setMountTools(std::make_unique<LinuxMountTools>(options));
    QTextStream input(stdin);
    const QString token = input.readLine();
    auto& service = DesktopMountService::instance();
    try {
        awaitTask(service.mountSite(DriveCredentials{"a", args[4], args[5], token}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mount failed: %s\n", e.what());
        return 1;
    }
    QFile written(*service.localPathFor("a") + "/last words.txt");
    if (!written.open(QIODevice::WriteOnly) || written.write("written just before the end") != 27) {
        return 1;
    }
    written.close();
    return 0;
}

// A mount test that is killed half-way: mounts a site in a world of its own, as the mount
// tests do, prints the world's folder, the mount's folder, its rclone's pid and the drive's
// folder, and waits to be killed.

#include "drive/desktop_mount_service.h"
#include "support/mount_world.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    MountedAlpha alpha;
    if (!alpha.mount()) {
        std::fprintf(stderr, "the mount did not come up\n");
        return 1;
    }
    const auto& service = DesktopMountService::instance();
    std::printf("%s\n%s\n%lld\n%s\n", qPrintable(alpha.world.root.path()),
                qPrintable(*service.driveLetter()),
                static_cast<long long>(service.process()->processId()),
                qPrintable(alpha.server.root()));
    std::fflush(stdout);
    return app.exec();
}

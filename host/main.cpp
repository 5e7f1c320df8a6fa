#include "core/app/host_window.h"
#include "platform/facilities.h"
#include "platform/process_setup.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>

int main(int argc, char* argv[]) {
    ProcessSetup::prepare();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelta Drovi"));
    QApplication::setOrganizationName(QStringLiteral("Quelta"));
    QApplication::setDesktopFileName(QStringLiteral("quelta-drovi"));

    PlatformFacilities::registerAll(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    int code = 0;
    {
        HostWindow window;
        // Reading every size of the icon would hold the first frame up by a few milliseconds.
        QObject::connect(&window, &HostWindow::firstFramePainted, [] {
            QApplication::setWindowIcon(QIcon(QStringLiteral(":/program/quelta-drovi.ico")));
        });
        code = runHostWindow(window, ProcessSetup::engineArguments(),
                             ProcessSetup::decorateMainWindow);
    }
    ProcessSetup::finish();
    return code;
}

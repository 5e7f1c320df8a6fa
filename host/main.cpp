#include "core/app/bootstrap.h"
#include "core/app/host_window.h"
#include "platform/facilities.h"
#include "platform/process_setup.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char* argv[]) {
    ProcessSetup::prepare();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelta Drovi"));
    QApplication::setOrganizationName(QStringLiteral("Quelta"));
    QApplication::setDesktopFileName(QStringLiteral("quelta-drovi"));

    const QByteArrayList arguments = collectEngineArguments(QCoreApplication::arguments());
    PlatformFacilities::registerAll(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    auto window = std::make_unique<HostWindow>();
    if (!window->createHostWindow(QStringLiteral("Quelta Drovi"), QPoint(10, 10),
                                  QSize(1280, 720))) {
        return 1;
    }
    ProcessSetup::decorateMainWindow(*window);
    HostWindow* host = window.get();
    auto started = mainDrovi(arguments, [host](QWidget* root) { host->setContent(root); });

    const int code = QApplication::exec();
    window.reset();
    ProcessSetup::finish();
    return code;
}

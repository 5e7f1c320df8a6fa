/*
 * Starts the desktop program. It prepares the process, names the application and claims the
 * once-per-user slot; a later start ends there. Only the first start registers the platform
 * facilities under the app-data folder and runs the host window until its event loop ends. Every
 * return after the claim goes through `ProcessSetup::finish`, and that includes each refusal.
 */
#include "app/host_window.h"
#include "core/console.h"
#include "core/single_instance.h"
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

    // Once per user: a later start shows the running program's window and ends, before it
    // touches the mount that the running program serves.
    QString refusal;
    const std::optional<QString> folder = ProcessSetup::instanceFolder(&refusal);
    SingleInstance instance(folder.value_or(QString()));
    // Without an instance folder, `claim` is never called and the start counts as refused. The
    // message then comes from the `refusal` text that `instanceFolder` filled in, not from the
    // instance.
    switch (folder ? instance.claim() : SingleInstance::Claim::refused) {
    case SingleInstance::Claim::first:
        break;
    case SingleInstance::Claim::refused:
        Console::line(QStringLiteral("Quelta Drovi cannot make sure that it runs only once: ") +
                      (folder ? instance.refusal() : refusal));
        ProcessSetup::finish();
        return 1;
    // The running program was reached and asked to show its window, so this start ends with code
    // 0.
    case SingleInstance::Claim::handedOver:
        ProcessSetup::finish();
        return 0;
    case SingleInstance::Claim::unanswered:
        Console::line(QStringLiteral("Quelta Drovi already runs and does not answer"));
        ProcessSetup::finish();
        return 1;
    }

    // Facilities are registered only after the claim succeeds, so a second start never registers
    // them.
    PlatformFacilities::registerAll(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    int code = 0;
    {
        // The window lives in this block so that it is destroyed before `ProcessSetup::finish`
        // runs.
        HostWindow window;
        // Activation requests from later starts raise this window.
        QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                         &HostWindow::bringToFront);
        // Reading every size of the icon would hold the first frame up by a few milliseconds.
        QObject::connect(&window, &HostWindow::firstFramePainted, [] {
            QApplication::setWindowIcon(QIcon(QStringLiteral(":/program/quelta-drovi.ico")));
        });
        // The decorate step installs the native message handler that `decorateMainWindow` gives
        // back.
        code = runHostWindow(window, ProcessSetup::engineArguments(), [&window](QMainWindow& main) {
            window.setNativeHandler(ProcessSetup::decorateMainWindow(main));
        });
    }
    ProcessSetup::finish();
    return code;
}

#include "platform/process_setup.h"

#include "app/host_window.h"
#include "platform/linux/start_up_warm_up.h"

#include <QCoreApplication>

// On Linux the console is inherited as it is, there is no COM, and the window manager draws
// the title bar in the desktop's own theme. The keyring's session opens while the toolkit starts.
void ProcessSetup::prepare() {
    StartUpWarmUp::start();
}
QByteArrayList ProcessSetup::engineArguments() {
    return collectEngineArguments(QCoreApplication::arguments());
}
void ProcessSetup::decorateMainWindow(QMainWindow&) {}
void ProcessSetup::finish() {}

#include "platform/process_setup.h"

#include "platform/linux/start_up_warm_up.h"

#include <QCoreApplication>

// On Linux the console is inherited as it is, there is no COM, and the window manager draws
// the title bar in the desktop's own theme. The keyring's session opens while the toolkit starts.
void ProcessSetup::prepare() {
    StartUpWarmUp::start();
}
QByteArrayList ProcessSetup::engineArguments() {
    return ProcessSetup::collectEngineArguments(QCoreApplication::arguments());
}
ProcessSetup::NativeHandler ProcessSetup::decorateMainWindow(QMainWindow&) {
    return {};
}
void ProcessSetup::finish() {}

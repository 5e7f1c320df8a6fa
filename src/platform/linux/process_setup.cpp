#include "platform/process_setup.h"

#include "core/app/host_window.h"

#include <QCoreApplication>

// On Linux the console is inherited as it is, there is no COM, and the window manager draws
// the title bar in the desktop's own theme.
void ProcessSetup::prepare() {}
QByteArrayList ProcessSetup::engineArguments() {
    return collectEngineArguments(QCoreApplication::arguments());
}
void ProcessSetup::decorateMainWindow(QMainWindow&) {}
void ProcessSetup::finish() {}

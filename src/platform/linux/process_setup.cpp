#include "platform/process_setup.h"

// On Linux the console is inherited as it is, there is no COM, and the window manager draws
// the title bar in the desktop's own theme.
void ProcessSetup::prepare() {}
void ProcessSetup::decorateMainWindow(QMainWindow&) {}
void ProcessSetup::finish() {}

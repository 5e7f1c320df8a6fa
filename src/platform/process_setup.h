#pragma once

class QMainWindow;

// What the platform does around the program's life: before the toolkit starts (on Windows:
// attach to the parent's console or make one under a debugger, enter a single-threaded COM
// apartment), for the main window (the title bar follows the user's dark/light setting), and
// at the end (leave the COM apartment).
namespace ProcessSetup {
void prepare();
void decorateMainWindow(QMainWindow& window);
void finish();
} // namespace ProcessSetup

#pragma once

#include <QByteArrayList>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

class QMainWindow;

// What the platform does around the program's life: before the toolkit starts (on Windows:
// attach to the parent's console or make one under a debugger, enter a single-threaded COM
// apartment; on Linux: start opening the keyring's session), the program's arguments, for the main
// window (on Windows: placed and sized for the monitor's DPI, the title bar following the user's
// dark/light setting), and at the end (leave the COM apartment).
namespace ProcessSetup {
void prepare();
// The arguments after the program path, each as UTF-8 (on Windows an argument that is not
// valid UTF-16 becomes the empty text). Called once the toolkit has started.
QByteArrayList engineArguments();
// `arguments` after the program path, each as UTF-8.
QByteArrayList collectEngineArguments(const QStringList& arguments);
// What the window does with each native message before its own handling: true when handled.
using NativeHandler = std::function<bool(void* message, qintptr* result)>;
// Returns what the window is to do with its native messages (none on Linux).
NativeHandler decorateMainWindow(QMainWindow& window);
void finish();
// The folder of the guard that lets the program run once per user, one that only the user can
// enter: the runtime folder, else a folder of the program's own under the user's data folder
// (Linux). None, with the reason in `refusal`, when no such folder can be had. Called once the
// program's name is set.
std::optional<QString> instanceFolder(QString* refusal);
} // namespace ProcessSetup

/*
 * Windows process setup around the application's life: prepare routes console output through the
 * Win32 writer, attaches the parent's console (or a debug console when there is none and a
 * debugger is present) and enters a single-threaded COM apartment, which finish leaves again, so
 * the two bracket the program. decorateMainWindow rescales the window's logical geometry for the
 * DPI of the monitor it opens on, themes it, and returns a native-event handler that themes it
 * again whenever the DWM colorization changes.
 */
#include "platform/process_setup.h"

#include "core/console.h"
#include "platform/win32/command_line.h"
#include "platform/win32/console.h"
#include "platform/win32/personalization.h"
#include "platform/win32/window_placement.h"

#include <QDir>
#include <QMainWindow>
#include <QStandardPaths>
#include <objbase.h>
#include <windows.h>

void ProcessSetup::prepare() {
    Console::setWriter(Win32::writeStandardOutput);
    if (!Win32::attachParentConsole() && IsDebuggerPresent()) {
        Win32::AttachDebugConsole();
    }
    // finish undoes this with CoUninitialize, so prepare and finish are meant to be called once
    // each, in that order.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

QByteArrayList ProcessSetup::engineArguments() {
    QByteArrayList arguments;
    for (const std::string& argument : Win32::CollectEngineArguments()) {
        arguments.append(QByteArray::fromStdString(argument));
    }
    return arguments;
}

ProcessSetup::NativeHandler ProcessSetup::decorateMainWindow(QMainWindow& window) {
    const HWND handle = reinterpret_cast<HWND>(window.winId());
    // The logical place and size the window was given, scaled for the monitor it opens on.
    const QRect logical = window.geometry();
    const POINT origin{logical.x(), logical.y()};
    const Win32::WindowRect placed = Win32::scaledWindowRect(
        origin, SIZE{logical.width(), logical.height()}, Win32::monitorDpiAt(origin));
    SetWindowPos(handle, nullptr, placed.left, placed.top, placed.width, placed.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Win32::ApplySystemTheme(handle);
    // The handler returns false for every message and claims none, so Qt still handles the
    // colorization message after the theme is applied.
    return [handle](void* message, qintptr*) {
        if (static_cast<MSG*>(message)->message == WM_DWMCOLORIZATIONCOLORCHANGED) {
            Win32::ApplySystemTheme(handle);
        }
        return false;
    };
}

void ProcessSetup::finish() {
    CoUninitialize();
}

// The user's own profile folder: other users cannot enter it.
std::optional<QString> ProcessSetup::instanceFolder(QString* refusal) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // writableLocation gives an empty string when it finds no location, and an empty path is not
    // absolute, so that case is refused as well.
    if (!QDir::isAbsolutePath(folder)) {
        *refusal = QStringLiteral("there is no folder of the user's own");
        return std::nullopt;
    }
    return folder;
}

#include "platform/process_setup.h"

#include "core/app/host_window.h"

#include <cstdio>
#include <dwmapi.h>
#include <io.h>
#include <iostream>
#include <objbase.h>
#include <windows.h>

namespace {
// A console for a program started under a debugger without one.
void attachDebugConsole() {
    if (!AllocConsole()) {
        return;
    }
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout)) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&unused, "CONOUT$", "w", stderr)) {
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
}

// The title bar dark when the user's app theme is dark; nothing when the value is absent.
void applySystemTheme(HWND window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
        return;
    }
    const BOOL dark = light == 0;
    DwmSetWindowAttribute(window, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof(dark));
}
} // namespace

void ProcessSetup::prepare() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        attachDebugConsole();
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void ProcessSetup::decorateMainWindow(QMainWindow& window) {
    const HWND handle = reinterpret_cast<HWND>(window.winId());
    applySystemTheme(handle);
    if (auto* host = qobject_cast<HostWindow*>(&window)) {
        host->setNativeHandler([handle](void* message, qintptr*) {
            if (static_cast<MSG*>(message)->message == WM_DWMCOLORIZATIONCOLORCHANGED) {
                applySystemTheme(handle);
            }
            return false;
        });
    }
}

void ProcessSetup::finish() {
    CoUninitialize();
}

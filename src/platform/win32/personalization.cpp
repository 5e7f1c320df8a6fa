/*
 * Reads the user's app-theme setting from the registry and sets a window's title bar to match it
 * through the desktop window manager.
 */
#include "platform/win32/personalization.h"

#include <dwmapi.h>

namespace Win32 {

std::optional<DWORD> appsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS ||
        size != sizeof(value)) {
        return std::nullopt;
    }
    return value;
}

void ApplySystemTheme(HWND window) {
    const std::optional<DWORD> light = appsUseLightTheme();
    if (!light) {
        return;
    }
    // Only a stored 0 means dark; any other value gives a light title bar.
    const BOOL dark = *light == 0;
    DwmSetWindowAttribute(window, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof(dark));
}

} // namespace Win32

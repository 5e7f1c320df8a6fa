#pragma once

#include <optional>
#include <windows.h>

namespace Win32 {

// The current user's "AppsUseLightTheme" (0 for a dark app theme); none when the value is
// missing or is not a 4-byte DWORD.
std::optional<DWORD> appsUseLightTheme();

// Sets the window's title bar dark when the app theme is dark and light otherwise; leaves it
// alone when the value cannot be read.
void ApplySystemTheme(HWND window);

} // namespace Win32

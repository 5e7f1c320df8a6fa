#pragma once

#include <windows.h>

namespace Win32 {

// A window's outer rectangle in device pixels.
struct WindowRect {
    int left;
    int top;
    int width;
    int height;
    bool operator==(const WindowRect&) const = default;
};

// `origin` and `size` in logical units (96 per inch) scaled for a monitor of `dpi`, each
// product truncated toward zero: (10, 10) and 1280 by 720 at 144 DPI give (15, 15), 1920 by 1080.
WindowRect scaledWindowRect(POINT origin, SIZE size, unsigned dpi);

// The effective DPI of the monitor nearest to `point`; 96 when it cannot be told.
unsigned monitorDpiAt(POINT point);

} // namespace Win32

/*
 * Converts logical window geometry into device pixels for a monitor's DPI, and finds that DPI.
 */
#include "platform/win32/window_placement.h"

#include <shellscalingapi.h>

namespace Win32 {

WindowRect scaledWindowRect(POINT origin, SIZE size, unsigned dpi) {
    const double scale = dpi / 96.0;
    return {static_cast<int>(origin.x * scale), static_cast<int>(origin.y * scale),
            static_cast<int>(size.cx * scale), static_cast<int>(size.cy * scale)};
}

unsigned monitorDpiAt(POINT point) {
    UINT dpiX = 0;
    UINT dpiY = 0;
    // A point that lies off every monitor still gets the nearest one; a failed query or a DPI of
    // zero falls back to 96, a scale of 1.
    const HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    if (!monitor || GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK ||
        dpiX == 0) {
        return 96;
    }
    return dpiX;
}

} // namespace Win32

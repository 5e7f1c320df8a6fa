// The main window's place and size, (10, 10) and 1280 by 720 in logical units, scaled for the
// monitor's DPI. Each DPI row is also run as a new process after Wine's display DPI is set to
// it, so that the monitor's DPI is read as the program reads it.

#include "platform/win32/window_placement.h"
#include "wine_check.h"

#include <cstdlib>
#include <fcntl.h>
#include <io.h>

namespace {
const wchar_t* const childFlag = L"QUELTA_PRINT_PLACEMENT";
const POINT origin{10, 10};
const SIZE size{1280, 720};

std::string describe(const Win32::WindowRect& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.width) +
           " " + std::to_string(r.height);
}

// The placement that this program, started again, takes at Wine's display DPI `dpi`.
std::string placementAt(DWORD dpi) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi,
                    sizeof(dpi));
    return WineCheck::runAgain(childFlag, L"");
}
} // namespace

int main() {
    if (GetEnvironmentVariableW(childFlag, nullptr, 0) > 0) {
        _setmode(_fileno(stdout), _O_BINARY);
        const unsigned dpi = Win32::monitorDpiAt(origin);
        std::printf("%u: %s", dpi, describe(Win32::scaledWindowRect(origin, size, dpi)).c_str());
        return 0;
    }
    const struct {
        unsigned dpi;
        Win32::WindowRect expected;
    } rows[] = {
        {96, {10, 10, 1280, 720}},   {120, {12, 12, 1600, 900}},  {144, {15, 15, 1920, 1080}},
        {192, {20, 20, 2560, 1440}}, {168, {17, 17, 2240, 1260}}, {72, {7, 7, 960, 540}},
    };
    for (const auto& row : rows) {
        WineCheck::Case c(std::to_string(row.dpi) + " DPI");
        CHECK_EQ(describe(Win32::scaledWindowRect(origin, size, row.dpi)), describe(row.expected));
    }
    for (const auto& row : rows) {
        if (row.dpi < 96) {
            continue; // below what a display offers
        }
        WineCheck::Case c("monitor at " + std::to_string(row.dpi) + " DPI");
        CHECK_EQ(placementAt(row.dpi), std::to_string(row.dpi) + ": " + describe(row.expected));
    }
    return WineCheck::finish();
}

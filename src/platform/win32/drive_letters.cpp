/*
 * Picks a mount letter from S: upward by testing bit (letter − 'A') of the mask: S: is bit 18, so
 * a mask with bit 18 clear gives "S:".
 */
#include "platform/win32/drive_letters.h"

namespace Win32 {

std::optional<std::wstring> freeDriveLetter(DWORD usedDrives) {
    for (wchar_t letter = L'S'; letter <= L'Z'; ++letter) {
        if ((usedDrives & (DWORD{1} << (letter - L'A'))) == 0) {
            return std::wstring{letter, L':'};
        }
    }
    return std::nullopt;
}

std::optional<std::wstring> firstFreeDriveLetter() {
    return freeDriveLetter(GetLogicalDrives());
}

} // namespace Win32

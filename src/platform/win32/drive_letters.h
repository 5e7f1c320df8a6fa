#pragma once

#include <optional>
#include <string>
#include <windows.h>

namespace Win32 {

// The first of S: to Z: that is not in `usedDrives` (GetLogicalDrives' mask: bit 0 is A:);
// none when all eight are in use, as a drive that is there already is never mounted over.
std::optional<std::wstring> freeDriveLetter(DWORD usedDrives);

// The first free letter from S among the drives in use now.
std::optional<std::wstring> firstFreeDriveLetter();

} // namespace Win32

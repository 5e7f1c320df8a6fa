#pragma once

#include <optional>
#include <string>
#include <windows.h>

namespace Win32 {

// Runs the system folder's "where" command for `program` (such as "rclone.exe"), without a
// window, with no input and no handle of this process but its own pipe ends, and gives its
// standard output, in the system's code page, when it ends with exit code 0 within
// `timeoutMs`; none when it cannot start, fails, or takes longer (it is then ended).
std::optional<std::string> runWhere(const std::wstring& program, DWORD timeoutMs);

// Whether WinFsp's library is installed in one of its two usual places.
bool hasWinFsp();

} // namespace Win32

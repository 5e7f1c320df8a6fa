#pragma once

#include <string>

namespace Win32 {

// Launch at login for the current user: a text value named `name` under the Run key that
// starts the program, and a binary value of the same name under Explorer's StartupApproved
// Run key that marks it enabled. The Run value holds the path in double quotes, so a path with
// blanks cannot be read as a shorter program followed by arguments.

// Writes both values; gives the registry's status (ERROR_SUCCESS when both were written).
long enableLaunchAtLogin(const std::wstring& name, const std::wstring& programPath);

// Removes both values; a value that is not there counts as removed.
long disableLaunchAtLogin(const std::wstring& name);

// On while the Run value starts exactly `programPath` (quoted or, as older entries were
// written, unquoted) and the approval value is missing, shorter than 2 bytes, or has bit 0 of
// its first byte clear (Explorer sets it when the user disables the entry).
bool isLaunchAtLoginOn(const std::wstring& name, const std::wstring& programPath);

} // namespace Win32

/*
 * Writes, removes and checks the two per-user registry values behind launch at login, reading each
 * value through a loop that grows the buffer and tries again.
 */
#include "platform/win32/launch_registry.h"

#include <vector>
#include <windows.h>

namespace Win32 {

namespace {
const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const approvedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The value's bytes when it exists with one of the `types` (RRF_RT_ flags); none otherwise.
bool readValue(const wchar_t* key, const std::wstring& name, DWORD types,
               std::vector<BYTE>& bytes) {
    // The first pass has no buffer and only learns the size; ERROR_MORE_DATA reports the size
    // again when the buffer was too small, so the loop ends on a read that fits or on another
    // error.
    for (;;) {
        DWORD size = static_cast<DWORD>(bytes.size());
        const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), types, nullptr,
                                            bytes.empty() ? nullptr : bytes.data(), &size);
        // A success with an empty buffer is only the size probe, unless the value itself is empty.
        if (status == ERROR_SUCCESS && (!bytes.empty() || size == 0)) {
            bytes.resize(size);
            return true;
        }
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
            return false;
        }
        bytes.resize(size); // asked for the size, or the value grew meanwhile
    }
}
} // namespace

long enableLaunchAtLogin(const std::wstring& name, const std::wstring& programPath) {
    const std::wstring command = L"\"" + programPath + L"\"";
    const LSTATUS run =
        RegSetKeyValueW(HKEY_CURRENT_USER, runKey, name.c_str(), REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (run != ERROR_SUCCESS) {
        return run;
    }
    // Bit 0 of the first byte is clear, which isLaunchAtLoginOn reads as enabled.
    const BYTE approval[12] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return RegSetKeyValueW(HKEY_CURRENT_USER, approvedKey, name.c_str(), REG_BINARY, approval,
                           sizeof(approval));
}

long disableLaunchAtLogin(const std::wstring& name) {
    // Both deletions are tried in order, and the first real failure stops the loop and is
    // returned, so the approval value stays when the Run value could not be removed.
    for (const wchar_t* key : {runKey, approvedKey}) {
        const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

bool isLaunchAtLoginOn(const std::wstring& name, const std::wstring& programPath) {
    std::vector<BYTE> run;
    if (!readValue(runKey, name, RRF_RT_REG_SZ, run)) {
        return false;
    }
    // The text up to its terminating zero.
    const std::wstring command(reinterpret_cast<const wchar_t*>(run.data()),
                               run.size() / sizeof(wchar_t));
    // The bytes read include the terminating zero that RegGetValueW guarantees, so the text is cut
    // at the first zero.
    const std::wstring text = command.substr(0, command.find(L'\0'));
    if (text != programPath && text != L"\"" + programPath + L"\"") {
        return false; // another program, or this one moved: off until turned on again
    }
    std::vector<BYTE> approval;
    if (!readValue(approvedKey, name, RRF_RT_REG_BINARY, approval) || approval.size() < 2) {
        return true;
    }
    return (approval[0] & 1) == 0;
}

} // namespace Win32

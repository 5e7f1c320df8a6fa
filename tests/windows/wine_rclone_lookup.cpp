// Finding rclone and WinFsp as the mount does on Windows: "where" (the stand-in that this test
// run puts in place of Wine's stub) run for rclone.exe with a fake rclone on the PATH, and the
// WinFsp library in either of its two places.

#include "platform/win32/rclone_lookup.h"
#include "wine_check.h"

namespace {
// A file of nothing at `path`, its folders made first.
void makeFile(const std::wstring& path) {
    for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    }
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

std::string firstLine(const std::string& output) {
    return output.substr(0, output.find("\r\n"));
}

void where() {
    wchar_t oldPath[32767];
    const DWORD length = GetEnvironmentVariableW(L"PATH", oldPath, 32767);
    const std::wstring tools = L"C:\\quelta test\\tools";
    const std::wstring rclone = tools + L"\\rclone.exe";
    SetEnvironmentVariableW(L"PATH", (tools + L";" + std::wstring(oldPath, length)).c_str());
    {
        WineCheck::Case c("no rclone on the PATH");
        CHECK(!Win32::runWhere(L"rclone.exe", 10000).has_value());
    }
    makeFile(rclone);
    {
        WineCheck::Case c("a fake rclone on the PATH");
        const std::optional<std::string> output = Win32::runWhere(L"rclone.exe", 10000);
        CHECK(output.has_value());
        CHECK_EQ(firstLine(output.value_or("")), std::string("C:\\quelta test\\tools\\rclone.exe"));
    }
    {
        WineCheck::Case c("a folder named in the system's code page");
        const std::wstring accented = L"C:\\quelta test\\caf\u00e9";
        makeFile(accented + L"\\rclone.exe");
        SetEnvironmentVariableW(L"PATH", (accented + L";" + std::wstring(oldPath, length)).c_str());
        const std::optional<std::string> output = Win32::runWhere(L"rclone.exe", 10000);
        CHECK_EQ(firstLine(output.value_or("")),
                 std::string("C:\\quelta test\\caf\xe9\\rclone.exe")); // code page 1252
        CHECK_EQ(GetACP(), 1252u);
    }
    {
        WineCheck::Case c("the match found first on the PATH comes first");
        SetEnvironmentVariableW(
            L"PATH",
            (tools + L";C:\\quelta test\\caf\u00e9;" + std::wstring(oldPath, length)).c_str());
        const std::optional<std::string> output = Win32::runWhere(L"rclone.exe", 10000);
        CHECK_EQ(firstLine(output.value_or("")), std::string("C:\\quelta test\\tools\\rclone.exe"));
    }
    SetEnvironmentVariableW(L"PATH", std::wstring(oldPath, length).c_str());
}

void winFsp() {
    const std::wstring x86 = L"C:\\Program Files (x86)\\WinFsp\\bin\\winfsp-x64.dll";
    const std::wstring native = L"C:\\Program Files\\WinFsp\\bin\\winfsp-x64.dll";
    const struct {
        const char* name;
        std::vector<std::wstring> files;
        bool expected;
    } rows[] = {
        {"not installed", {}, false},
        {"under Program Files (x86)", {x86}, true},
        {"under Program Files", {native}, true},
        {"both", {x86, native}, true},
        {"another library only", {L"C:\\Program Files\\WinFsp\\bin\\winfsp-a64.dll"}, false},
    };
    for (const auto& row : rows) {
        WineCheck::Case c(std::string("WinFsp: ") + row.name);
        for (const std::wstring& file : {x86, native,
                                         std::wstring(L"C:\\Program Files\\WinFsp\\bin\\"
                                                      L"winfsp-a64.dll")}) {
            DeleteFileW(file.c_str());
        }
        for (const std::wstring& file : row.files) {
            makeFile(file);
        }
        CHECK_EQ(Win32::hasWinFsp(), row.expected);
    }
}
} // namespace

int main() {
    where();
    winFsp();
    return WineCheck::finish();
}

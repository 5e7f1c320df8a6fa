// Finding rclone and WinFsp as the mount does on Windows: "where" (the stand-in that this test
// run puts in place of Wine's stub) run for rclone.exe with a fake rclone on the PATH, never a
// where.exe of the current folder, and handed no handle but its own; the WinFsp library in
// either of its two places.

#include "platform/win32/rclone_lookup.h"
#include "wine_check.h"

#include <cstdlib>
#include <fcntl.h>
#include <io.h>

namespace {
// The environment variable through which the parent hands the fake where the decimal value of a
// handle it made inheritable.
const wchar_t* const probeFlag = L"QUELTA_PROBE_HANDLE";

// GetModuleFileNameW returns the count of characters copied, which sets the string's length, so no
// trailing null is kept.
std::wstring selfPath() {
    wchar_t self[MAX_PATH];
    return std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
}

// "\where.exe" is ten characters, compared case-insensitively with the end of the path, so any
// copy of this program named where.exe, in any folder, takes the where role.
bool runsAsWhere() {
    const std::wstring self = selfPath();
    return self.size() >= 10 && _wcsicmp(self.c_str() + self.size() - 10, L"\\where.exe") == 0;
}

// This program copied as a where.exe: prints its own path and writes to the handle named in
// the probe variable, if this process holds it.
int actAsWhere() {
    // Binary mode writes the "\r\n" below as is, instead of the C run time expanding it.
    _setmode(_fileno(stdout), _O_BINARY);
    char line[4 * MAX_PATH];
    // The path goes out in the system's ANSI code page. With length -1 the count includes the
    // terminating null, which the write drops, and a failed conversion (0) writes only the line
    // end.
    const int size = WideCharToMultiByte(CP_ACP, 0, selfPath().c_str(), -1, line, sizeof(line),
                                         nullptr, nullptr);
    std::fwrite(line, 1, size > 0 ? size - 1 : 0, stdout);
    std::fwrite("\r\n", 1, 2, stdout);
    wchar_t probe[32];
    // If the handle reached this process, the nine bytes of "inherited" land in the probe file;
    // otherwise WriteFile fails and the file stays empty.
    if (GetEnvironmentVariableW(probeFlag, probe, 32) > 0) {
        DWORD written = 0;
        WriteFile(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(wcstoull(probe, nullptr, 10))),
                  "inherited", 9, &written, nullptr);
    }
    return 0;
}

// A file of nothing at `path`, its folders made first.
void makeFile(const std::wstring& path) {
    // Starting the search at index 3 skips the backslash of the drive root: for C:\quelta
    // test\tools\rclone.exe it makes C:\quelta test, then C:\quelta test\tools. Folders that
    // already exist make CreateDirectoryW fail without effect.
    for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    }
    // CREATE_ALWAYS leaves an empty file, even where one was already there.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

// Everything before the first "\r\n", or the whole output when there is none.
std::string firstLine(const std::string& output) {
    return output.substr(0, output.find("\r\n"));
}

void where() {
    // The buffer holds the largest environment value Windows allows, and the returned length is
    // what gets put back at the end.
    wchar_t oldPath[32767];
    const DWORD length = GetEnvironmentVariableW(L"PATH", oldPath, 32767);
    const std::wstring tools = L"C:\\quelta test\\tools";
    const std::wstring rclone = tools + L"\\rclone.exe";
    // The tools folder goes first, so its rclone.exe is found before any other on the PATH.
    SetEnvironmentVariableW(L"PATH", (tools + L";" + std::wstring(oldPath, length)).c_str());
    {
        WineCheck::Case c("no rclone on the PATH");
        // The folder is on the PATH but still empty, so where finds nothing and runWhere gives no
        // value.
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
        // é, U+00E9, is the single byte 0xe9 in code page 1252. The next check confirms the test
        // runs under that code page, so the expected bytes hold.
        CHECK_EQ(firstLine(output.value_or("")),
                 std::string("C:\\quelta test\\caf\xe9\\rclone.exe")); // code page 1252
        CHECK_EQ(GetACP(), 1252u);
    }
    {
        WineCheck::Case c("the match found first on the PATH comes first");
        // Both folders now hold an rclone.exe; with tools listed first, its match must lead the
        // output.
        SetEnvironmentVariableW(
            L"PATH",
            (tools + L";C:\\quelta test\\caf\u00e9;" + std::wstring(oldPath, length)).c_str());
        const std::optional<std::string> output = Win32::runWhere(L"rclone.exe", 10000);
        CHECK_EQ(firstLine(output.value_or("")), std::string("C:\\quelta test\\tools\\rclone.exe"));
    }
    {
        WineCheck::Case c("a where.exe in the current folder does not run");
        SetEnvironmentVariableW(L"PATH", (tools + L";" + std::wstring(oldPath, length)).c_str());
        const std::wstring planted = L"C:\\quelta test\\planted";
        CreateDirectoryW(planted.c_str(), nullptr);
        // If this copy named where.exe in the current folder ran, it would print its own path in
        // the planted folder as the first line, instead of the tools rclone.
        CHECK(CopyFileW(selfPath().c_str(), (planted + L"\\where.exe").c_str(), FALSE));
        wchar_t oldFolder[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, oldFolder);
        SetCurrentDirectoryW(planted.c_str());
        const std::optional<std::string> output = Win32::runWhere(L"rclone.exe", 10000);
        // The folder is restored right after the call, so the later cases and inheritedHandles run
        // from the original current folder.
        SetCurrentDirectoryW(oldFolder);
        CHECK_EQ(firstLine(output.value_or("")), std::string("C:\\quelta test\\tools\\rclone.exe"));
    }
    // Puts back the PATH saved at the start, so inheritedHandles and winFsp see the original one.
    SetEnvironmentVariableW(L"PATH", std::wstring(oldPath, length).c_str());
}

// With this program in the system folder's place of "where": it is the one that runs, and an
// inheritable handle of the caller does not reach it.
void inheritedHandles() {
    WineCheck::Case c("the child gets no handle but its own");
    wchar_t system[MAX_PATH];
    const std::wstring where =
        std::wstring(system, GetSystemDirectoryW(system, MAX_PATH)) + L"\\where.exe";
    const std::wstring kept = L"C:\\quelta test\\where stand-in.exe";
    // The system's where.exe is saved first and copied back right after the call, so the
    // replacement lasts only for this one runWhere.
    CHECK(CopyFileW(where.c_str(), kept.c_str(), FALSE));
    CHECK(CopyFileW(selfPath().c_str(), where.c_str(), FALSE));

    const std::wstring probePath = L"C:\\quelta test\\probe.txt";
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The probe file is created inheritable, and empty through CREATE_ALWAYS. Only a write through
    // an inherited handle in the child would grow it.
    const HANDLE probe = CreateFileW(probePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                     &inheritable, CREATE_ALWAYS, 0, nullptr);
    CHECK(probe != INVALID_HANDLE_VALUE);
    // The handle's numeric value, in decimal, is what actAsWhere parses with wcstoull.
    SetEnvironmentVariableW(probeFlag, std::to_wstring(reinterpret_cast<uintptr_t>(probe)).c_str());
    const std::optional<std::string> output = Win32::runWhere(L"rclone.exe", 10000);
    SetEnvironmentVariableW(probeFlag, nullptr);
    CloseHandle(probe);
    CHECK(CopyFileW(kept.c_str(), where.c_str(), FALSE));

    std::wstring expected = where;
    // Both sides are upper-cased so case doesn't decide the match. The first line is the path the
    // fake printed, which shows that the copy in the system folder is the one that ran.
    CharUpperW(expected.data());
    std::string ran = firstLine(output.value_or(""));
    CharUpperA(ran.data());
    CHECK_EQ(ran, std::string(expected.begin(), expected.end()));
    WIN32_FILE_ATTRIBUTE_DATA probed{};
    CHECK(GetFileAttributesExW(probePath.c_str(), GetFileExInfoStandard, &probed));
    // An empty probe file means the child's write failed: the caller's inheritable handle didn't
    // reach it.
    CHECK_EQ(probed.nFileSizeLow, DWORD{0});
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
        // All three libraries are deleted before each row, missing ones failing without effect, so
        // a row sees only its own files.
        for (const std::wstring& file : {x86, native,
                                         std::wstring(L"C:\\Program Files\\WinFsp\\bin\\"
                                                      L"winfsp-a64.dll")}) {
            DeleteFileW(file.c_str());
        }
        for (const std::wstring& file : row.files) {
            makeFile(file);
        }
        // A winfsp-x64.dll in either folder counts; winfsp-a64.dll alone does not.
        CHECK_EQ(Win32::hasWinFsp(), row.expected);
    }
}
} // namespace

int main() {
    // Checked first: a copy named where.exe only prints its path and probes the handle, and never
    // runs the tests.
    if (runsAsWhere()) {
        return actAsWhere();
    }
    where();
    // inheritedHandles puts its kept copy and probe file in C:\quelta test, which where() created
    // through makeFile, so it must run after where().
    inheritedHandles();
    winFsp();
    return WineCheck::finish();
}

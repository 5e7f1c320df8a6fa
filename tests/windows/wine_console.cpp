// The console of a program that has none of its own, as Wine gives it with a display: the one
// made for a program under a debugger, with standard output and standard error reopened on
// it, and a parent's console that a program without streams (a GUI program's) attaches to.
// Wine's C run time refuses to reopen a stream that started without a descriptor, so what an
// attached program writes is not looked for here.

#include "platform/win32/console.h"
#include "wine_check.h"

#include <io.h>

namespace {
const wchar_t* const childFlag = L"QUELTA_ATTACH_PARENT_CONSOLE";

// The text of the console's screen buffer, its rows joined.
std::wstring consoleText() {
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring text;
    if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * (info.dwCursorPosition.Y + 1);
        text.resize(cells);
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, text.data(), cells, COORD{0, 0}, &read);
        text.resize(read);
    }
    if (screen != INVALID_HANDLE_VALUE) {
        CloseHandle(screen);
    }
    return text;
}

bool shows(const wchar_t* line) {
    return consoleText().find(line) != std::wstring::npos;
}

// The row of the console that starts with `start`, without its trailing blanks; or the whole
// screen when no row does, to show what it holds.
std::wstring lineStarting(const wchar_t* start) {
    const std::wstring text = consoleText();
    const size_t at = text.find(start);
    if (at == std::wstring::npos) {
        return text;
    }
    return text.substr(at, text.find(L"  ", at) - at);
}

// This program started again with no console and no standard streams of its own.
DWORD runDetachedChild() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES; // all three none, as a GUI program starts
    PROCESS_INFORMATION child{};
    SetEnvironmentVariableW(childFlag, L"1");
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                        DETACHED_PROCESS, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(childFlag, nullptr);
    DWORD code = 99;
    if (started) {
        WaitForSingleObject(child.hProcess, 30000);
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    return code;
}
} // namespace

int main() {
    if (GetEnvironmentVariableW(childFlag, nullptr, 0) > 0) {
        if (GetConsoleWindow() != nullptr) {
            return 3; // started with a console after all
        }
        return Win32::attachParentConsole() && GetConsoleWindow() != nullptr ? 0 : 2;
    }
    // The checks report on the test's own output, which the console below takes over.
    WineCheck::output = _fdopen(_dup(_fileno(stdout)), "w");
    FreeConsole(); // the console Wine gave this test program
    {
        WineCheck::Case c("no parent console to attach to");
        CHECK_EQ(runDetachedChild(), DWORD{2});
    }
    {
        WineCheck::Case c("console made under a debugger");
        CHECK(Win32::AttachDebugConsole());
        std::fputs("out: a line on the new console\n", stdout);
        std::fputs("err: a line on the new console\n", stderr);
        std::fflush(stdout);
        std::fflush(stderr);
        CHECK(shows(L"out: a line on the new console"));
        CHECK(shows(L"err: a line on the new console"));
    }
    {
        WineCheck::Case c("a line shown as written whatever the console's code page");
        SetConsoleOutputCP(437);
        Win32::writeStandardOutput("\xe2\x9c\x85 mounted \xe2\x80\x93 caf\xc3\xa9\n");
        CHECK_EQ(lineStarting(L"\u2705"), std::wstring(L"\u2705 mounted \u2013 caf\u00e9"));
        CHECK_EQ(GetConsoleOutputCP(), 437u); // the console is left as it was
    }
    {
        WineCheck::Case c("a program without a console attached to its parent's");
        CHECK_EQ(runDetachedChild(), DWORD{0});
    }
    return WineCheck::finish();
}

/*
 * Finds programs through the system's where command and checks for the WinFsp library. runWhere
 * gives the child a pipe as its standard output and the null device as its input and error stream,
 * and lets it inherit only those two handles. It then polls: it waits up to 20 ms for the child,
 * drains the pipe, and stops when the child ends, the pipe closes or the deadline passes.
 */
#include "platform/win32/rclone_lookup.h"

#include <vector>

namespace Win32 {

namespace {
// A handle closed when it goes out of scope.
struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        // Both null and INVALID_HANDLE_VALUE mean no handle, so reset closes neither and can run
        // twice.
        if (value && value != INVALID_HANDLE_VALUE) {
            CloseHandle(value);
        }
        value = nullptr;
    }
};

// Appends what the pipe holds now to `output`; false when the pipe has closed.
bool drain(HANDLE pipe, std::string& output) {
    // Peeking first keeps ReadFile from blocking on an empty pipe; a failed peek counts as a
    // closed pipe.
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        return false;
    }
    // Reads at most 4096 bytes at a time until the amount the peek saw is used up: 5000 available
    // takes 4096, then 904.
    while (available > 0) {
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, available < sizeof(buffer) ? available : sizeof(buffer), &read,
                      nullptr) ||
            read == 0) {
            return false;
        }
        output.append(buffer, read);
        available -= read;
    }
    return true;
}
} // namespace

std::optional<std::string> runWhere(const std::wstring& program, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd;
    Handle writeEnd;
    // The read end is made non-inheritable so that the child holds only the write end, and the
    // pipe closes once the child's copy goes.
    if (!CreatePipe(&readEnd.value, &writeEnd.value, &inheritable, 0) ||
        !SetHandleInformation(readEnd.value, HANDLE_FLAG_INHERIT, 0)) {
        return std::nullopt;
    }
    Handle nothing;
    nothing.value =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, 0, nullptr);
    if (nothing.value == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }

    // Windows' own "where", by its full path: a bare name is looked for in the program's and
    // the current folder first, where anyone could have put a where.exe.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::nullopt;
    }
    const std::wstring where = std::wstring(system, length) + L"\\where.exe";

    // The child inherits its own two handles and nothing else of this process.
    HANDLE inherited[] = {writeEnd.value, nothing.value};
    SIZE_T size = 0;
    // The first call only reports the size the one-entry attribute list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return std::nullopt;
    }
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof(inherited), nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nothing.value;
    startup.StartupInfo.hStdOutput = writeEnd.value;
    startup.StartupInfo.hStdError = nothing.value;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    // Both the program path and the searched name are quoted, so blanks cannot split them.
    std::wstring commandLine = L"\"" + where + L"\" \"" + program + L"\"";
    const bool created =
        listed && CreateProcessW(where.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &started);
    DeleteProcThreadAttributeList(attributes);
    if (!created) {
        return std::nullopt;
    }
    Handle process;
    process.value = started.hProcess;
    CloseHandle(started.hThread);
    writeEnd.reset(); // only the child writes now, so its end closes the pipe

    std::string output;
    // With timeoutMs 5000 the deadline falls 5000 ms from now, and each turn below waits at most
    // 20 ms, so the deadline is checked about every 20 ms.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const bool ended = WaitForSingleObject(process.value, 20) == WAIT_OBJECT_0;
        const bool open = drain(readEnd.value, output);
        if (ended || !open) {
            break;
        }
        if (GetTickCount64() >= deadline) {
            TerminateProcess(process.value, 1);
            return std::nullopt;
        }
    }
    // The pipe may close before the process is gone, so the time still left bounds the final wait;
    // past the deadline that wait is 0.
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    if (WaitForSingleObject(process.value, left) != WAIT_OBJECT_0) {
        TerminateProcess(process.value, 1);
        return std::nullopt;
    }
    drain(readEnd.value, output); // what came between the last read and the end
    DWORD code = 1;
    // Only exit code 0 counts; a failed query leaves code at 1, which also gives none.
    if (!GetExitCodeProcess(process.value, &code) || code != 0) {
        return std::nullopt;
    }
    return output;
}

// Only two fixed Program Files locations are checked, and any successful attribute read there
// counts as installed.
bool hasWinFsp() {
    for (const wchar_t* path : {L"C:\\Program Files (x86)\\WinFsp\\bin\\winfsp-x64.dll",
                                L"C:\\Program Files\\WinFsp\\bin\\winfsp-x64.dll"}) {
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
            return true;
        }
    }
    return false;
}

} // namespace Win32

#include "platform/win32/rclone_lookup.h"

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
        if (value && value != INVALID_HANDLE_VALUE) {
            CloseHandle(value);
        }
        value = nullptr;
    }
};

// Appends what the pipe holds now to `output`; false when the pipe has closed.
bool drain(HANDLE pipe, std::string& output) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        return false;
    }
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

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.value;
    startup.hStdOutput = writeEnd.value;
    startup.hStdError = nothing.value;
    PROCESS_INFORMATION started{};
    std::wstring commandLine = L"where \"" + program + L"\"";
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &started)) {
        return std::nullopt;
    }
    Handle process;
    process.value = started.hProcess;
    CloseHandle(started.hThread);
    writeEnd.reset(); // only the child writes now, so its end closes the pipe

    std::string output;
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
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    if (WaitForSingleObject(process.value, left) != WAIT_OBJECT_0) {
        TerminateProcess(process.value, 1);
        return std::nullopt;
    }
    drain(readEnd.value, output); // what came between the last read and the end
    DWORD code = 1;
    if (!GetExitCodeProcess(process.value, &code) || code != 0) {
        return std::nullopt;
    }
    return output;
}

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

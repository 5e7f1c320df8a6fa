#include "platform/win32/console.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <string>
#include <windows.h>

namespace Win32 {

namespace {
// Reopens `stream` on the console; when that fails, descriptor `descriptor` becomes a copy of
// standard output's.
void reopenOnConsole(FILE* stream, int descriptor) {
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) {
        _dup2(_fileno(stdout), descriptor);
    }
}

// A GUI program's standard streams start unconnected (no handle was inherited).
bool leadsNowhere(FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0) {
        return true;
    }
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle == -1 || handle == -2 || handle == 0;
}
} // namespace

bool attachParentConsole() {
    const bool outNowhere = leadsNowhere(stdout);
    const bool errNowhere = leadsNowhere(stderr);
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return false;
    }
    if (outNowhere) {
        reopenOnConsole(stdout, 1);
    }
    if (errNowhere) {
        reopenOnConsole(stderr, 2);
    }
    std::ios::sync_with_stdio();
    return true;
}

bool AttachDebugConsole() {
    if (!AllocConsole()) {
        return false;
    }
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    std::ios::sync_with_stdio();
    return true;
}

void writeStandardOutput(std::string_view utf8) {
    std::fflush(stdout);
    const int descriptor = _fileno(stdout);
    const HANDLE handle = descriptor < 0 ? INVALID_HANDLE_VALUE
                                         : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    // A console shows bytes in its code page (often 437), so it is given UTF-16. Standard output
    // reopened on "CONOUT$" may be write-only, which GetConsoleMode refuses: the write decides.
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR) {
        const int size = static_cast<int>(utf8.size());
        const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
        DWORD written = 0;
        if (length > 0 &&
            WriteConsoleW(handle, wide.data(), static_cast<DWORD>(length), &written, nullptr)) {
            return;
        }
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

} // namespace Win32

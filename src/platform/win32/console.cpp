#include "platform/win32/console.h"

#include <cstdio>
#include <io.h>
#include <iostream>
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

} // namespace Win32

/*
 * Captures the calling thread's return addresses and turns each into a module path plus offset, or
 * a bare address when no module holds it.
 */
#include "platform/win32/call_frames.h"

#include "platform/win32/command_line.h"

#include <cstdio>
#include <windows.h>

namespace Win32 {

std::vector<std::string> callFrames(unsigned skip) {
    void* frames[62];
    // Skipping skip + 1 frames also leaves out this function's own frame; at most 62 are taken.
    const USHORT count = CaptureStackBackTrace(static_cast<DWORD>(skip) + 1, 62, frames, nullptr);
    std::vector<std::string> lines;
    for (USHORT i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<uintptr_t>(frames[i]);
        HMODULE module = nullptr;
        wchar_t path[MAX_PATH] = {};
        char offset[32];
        // A module handle is its load address, so the difference is the offset a symbol tool
        // needs; the unchanged reference count leaves nothing to release.
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(frames[i]), &module) &&
            GetModuleFileNameW(module, path, MAX_PATH) > 0) {
            std::snprintf(
                offset, sizeof(offset), "+0x%llx",
                static_cast<unsigned long long>(address - reinterpret_cast<uintptr_t>(module)));
            lines.push_back(WideToUtf8(path) + offset);
        } else {
            std::snprintf(offset, sizeof(offset), "0x%llx",
                          static_cast<unsigned long long>(address));
            lines.emplace_back(offset);
        }
    }
    return lines;
}

} // namespace Win32

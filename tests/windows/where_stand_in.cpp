// A stand-in for Windows' "where", which Wine ships only as a stub that finds nothing: looks
// for each named file in the current folder and then along PATH, prints every match as a full
// path in the system's code page, one a line ended by CR LF, and ends with 0; with no match
// it says so on standard error and ends with 1, as Windows' own does.

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::wstring> folders{L"."};
    wchar_t path[32767];
    const DWORD length = GetEnvironmentVariableW(L"PATH", path, 32767);
    std::wstring rest(path, length < 32767 ? length : 0);
    for (size_t start = 0; start <= rest.size();) {
        const size_t end = std::min(rest.find(L';', start), rest.size());
        if (end > start) {
            folders.push_back(rest.substr(start, end - start));
        }
        start = end + 1;
    }
    bool found = false;
    for (int i = 1; i < argc; ++i) {
        for (const std::wstring& folder : folders) {
            wchar_t full[MAX_PATH];
            const std::wstring candidate = folder + L"\\" + argv[i];
            if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES ||
                GetFullPathNameW(candidate.c_str(), MAX_PATH, full, nullptr) == 0) {
                continue;
            }
            char line[4 * MAX_PATH];
            const int size =
                WideCharToMultiByte(CP_ACP, 0, full, -1, line, sizeof(line), nullptr, nullptr);
            if (size > 0) {
                std::fwrite(line, 1, size - 1, stdout);
                std::fwrite("\r\n", 1, 2, stdout);
                found = true;
            }
        }
    }
    if (!found) {
        std::fputs("INFO: Could not find files for the given pattern(s).\r\n", stderr);
    }
    return found ? 0 : 1;
}

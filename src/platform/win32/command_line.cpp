/*
 * Converts the process's wide command line into UTF-8 arguments, one conversion per argument.
 */
#include "platform/win32/command_line.h"

#include <cwchar>
#include <windows.h> // with shellapi.h's CommandLineToArgvW

namespace Win32 {

std::string WideToUtf8(const wchar_t* text) {
    if (!text) {
        return {};
    }
    // With length -1 the count includes the terminating zero: L"ab" needs 3 and the string gets 2;
    // 0 (failure) or 1 (empty text) gives the empty text.
    const int needed =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1) {
        return {};
    }
    std::string utf8(static_cast<size_t>(needed - 1), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                            utf8.data(), needed - 1, nullptr, nullptr) == 0) {
        return {};
    }
    return utf8;
}

std::vector<std::string> CollectEngineArguments() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) {
        return {};
    }
    std::vector<std::string> result;
    // Index 0, the program path, is left out, and an argument that fails to convert stays in its
    // place as the empty text.
    for (int i = 1; i < count; ++i) {
        result.push_back(WideToUtf8(arguments[i]));
    }
    LocalFree(arguments);
    return result;
}

} // namespace Win32

#pragma once

// A small check harness for the Windows test programs, which run under Wine without the
// toolkit. A failed check prints the case, the expression and both values, and the program
// ends with 1 when any check failed.

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>
#include <windows.h>

namespace WineCheck {

inline int checks = 0;
inline int failures = 0;
inline std::string currentCase;
// Where the checks report; a test whose streams are taken over points it elsewhere.
inline FILE* output = stdout;

// Names the table row or step that the following checks belong to.
struct Case {
    explicit Case(std::string name) { currentCase = std::move(name); }
    ~Case() { currentCase.clear(); }
};

inline std::string describe(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
inline std::string describe(const std::wstring& text) {
    std::string out = "L\"";
    for (wchar_t c : text) {
        if (c < 0x20 || c >= 0x7f || c == L'"' || c == L'\\') {
            char escaped[10];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
inline std::string describe(const char* text) {
    return describe(std::string(text));
}
inline std::string describe(const wchar_t* text) {
    return describe(std::wstring(text));
}
inline std::string describe(bool value) {
    return value ? "true" : "false";
}
template <typename T>
requires std::is_integral_v<T> std::string describe(T value) {
    return std::to_string(value);
}
template <typename T> std::string describe(const std::vector<T>& values) {
    std::string out = "{";
    for (size_t i = 0; i < values.size(); ++i) {
        out += (i ? ", " : "") + describe(values[i]);
    }
    return out + "}";
}

inline void report(bool ok, const char* file, int line, const std::string& what) {
    ++checks;
    if (!ok) {
        ++failures;
        std::fprintf(output, "FAIL %s:%d%s%s: %s\n", file, line, currentCase.empty() ? "" : " in ",
                     currentCase.c_str(), what.c_str());
        std::fflush(output);
    }
}

// This program started again with `tail` after its path and the environment variable `flag`
// set, so that it knows to be the child; what the child wrote to standard output.
inline std::string runAgain(const wchar_t* flag, const std::wstring& tail) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine =
        L"\"" + std::wstring(self) + L"\"" + (tail.empty() ? L"" : L" ") + tail;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inheritable, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    SetEnvironmentVariableW(flag, L"1");
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(flag, nullptr);
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
            output.append(buffer, read);
        }
        WaitForSingleObject(child.hProcess, INFINITE);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    CloseHandle(readEnd);
    return output;
}

// The program's end: a summary line and the exit code.
inline int finish() {
    std::fprintf(output, "%s: %d checks, %d failed\n", failures ? "FAIL" : "PASS", checks,
                 failures);
    std::fflush(output);
    return failures ? 1 : 0;
}

} // namespace WineCheck

#define CHECK(condition) WineCheck::report((condition), __FILE__, __LINE__, #condition)

#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        const auto& actual_ = (actual);                                                            \
        const auto& expected_ = (expected);                                                        \
        WineCheck::report(actual_ == expected_, __FILE__, __LINE__,                                \
                          std::string(#actual " is ") + WineCheck::describe(actual_) +             \
                              ", expected " + WineCheck::describe(expected_));                     \
    } while (false)

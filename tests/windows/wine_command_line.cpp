// The program's arguments as the application gets them: the command line split by the shell's
// rules, the program path dropped, each argument as UTF-8, an invalid one as the empty text.
// Each row starts this program again with its own command line and reads back what it got.

#include "platform/win32/command_line.h"
#include "wine_check.h"

#include <fcntl.h>
#include <io.h>

namespace {
// The child finds this variable in its environment, set by runAgain only around its CreateProcessW
// call, and then prints its arguments instead of running the tables.
const wchar_t* const childFlag = L"QUELTA_PRINT_ARGUMENTS";

// Each argument becomes one escaped, quoted line, so an empty argument still shows as a line of
// two quotes, and parent and child compare plain text.
std::string described(const std::vector<std::string>& arguments) {
    std::string lines;
    for (const std::string& argument : arguments) {
        lines += WineCheck::describe(argument) + "\n";
    }
    return lines;
}

void wideToUtf8() {
    const wchar_t highAtEnd[] = {L'a', 0xD834, 0};
    const wchar_t lowAlone[] = {0xDD1E, L'b', 0};
    const wchar_t swapped[] = {0xDD1E, 0xD834, 0};
    const struct {
        const char* name;
        const wchar_t* text;
        std::string expected;
    } rows[] = {
        {"none", nullptr, ""},
        {"empty", L"", ""},
        {"ASCII", L"a b", "a b"},
        {"two-byte and three-byte forms", L"\u00e9\u2713", "\xc3\xa9\xe2\x9c\x93"},
        {"a surrogate pair", L"\U0001D11E", "\xf0\x9d\x84\x9e"},
        {"a high surrogate at the end", highAtEnd, ""},
        {"a low surrogate alone", lowAlone, ""},
        {"a pair in the wrong order", swapped, ""},
    };
    // Rows with a lone or misordered surrogate expect the empty text for the whole input, not a
    // partial conversion: "a" followed by 0xD834 gives "", not "a".
    for (const auto& row : rows) {
        WineCheck::Case c(std::string("WideToUtf8: ") + row.name);
        CHECK_EQ(Win32::WideToUtf8(row.text), row.expected);
    }
}

void collectEngineArguments() {
    const std::wstring loneHigh(1, wchar_t(0xD800));
    const std::wstring loneLow(1, wchar_t(0xDC00));
    const struct {
        const char* name;
        std::wstring tail;
        std::vector<std::string> expected;
    } rows[] = {
        {"no arguments", L"", {}},
        {"a and b", L"a b", {"a", "b"}},
        {"a quoted argument with a blank", L"\"x y\" z", {"x y", "z"}},
        {"an empty quoted argument", L"\"\" z", {"", "z"}},
        {"non-ASCII",
         L"\u00e9 \u2713 \U0001D11E",
         {"\xc3\xa9", "\xe2\x9c\x93", "\xf0\x9d\x84\x9e"}},
        {"a lone high surrogate between others", L"a " + loneHigh + L" b", {"a", "", "b"}},
        {"a lone low surrogate inside an argument", L"x" + loneLow + L"y", {""}},
    };
    // Each row starts a child with the row's tail after its quoted path. An argument that isn't
    // valid UTF-16 comes back as an empty line while its neighbours survive, as the expected "a",
    // "", "b" shows.
    for (const auto& row : rows) {
        WineCheck::Case c(std::string("CollectEngineArguments: ") + row.name);
        CHECK_EQ(WineCheck::runAgain(childFlag, row.tail), described(row.expected));
    }
}
} // namespace

int main() {
    // This is checked first, so the child never reaches the tables or finish, and its only output
    // is the argument lines.
    if (GetEnvironmentVariableW(childFlag, nullptr, 0) > 0) {
        // Binary mode keeps the C run time from turning each "\n" into "\r\n", which would make
        // the child's text differ from what described() gives in the parent.
        _setmode(_fileno(stdout), _O_BINARY);
        std::fputs(described(Win32::CollectEngineArguments()).c_str(), stdout);
        return 0;
    }
    wideToUtf8();
    collectEngineArguments();
    return WineCheck::finish();
}

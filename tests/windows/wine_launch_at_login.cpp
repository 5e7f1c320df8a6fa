// Launch at login in the current user's registry (Wine's, in a prefix of this test run): the
// values that turning it on writes and turning it off removes, and "is on" for each kind of
// Run and approval value that may be found there.

#include "platform/win32/launch_registry.h"
#include "wine_check.h"

#include <optional>

namespace {
// This is the value name under both keys. put and stored touch only this name, so other entries
// under Run stay as they are.
const std::wstring name = L"Quelta Drovi";
// The path has blanks, and the turned-on check expects it written in quotes.
const std::wstring program = L"C:\\Program Files\\Quelta Drovi\\QueltaDrovi.exe";
const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const approvedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// A registry value kept as raw type and bytes, so rows can store any type with any length,
// including wrong types and odd sizes.
struct Value {
    DWORD type;
    std::vector<BYTE> bytes;
};

// The bytes include the terminating null: "ab" gives (2 + 1) × 2 = 6 bytes, the form the turned-on
// check compares the stored Run value against.
Value text(const std::wstring& value) {
    const auto* begin = reinterpret_cast<const BYTE*>(value.c_str());
    return {REG_SZ, std::vector<BYTE>(begin, begin + (value.size() + 1) * sizeof(wchar_t))};
}
Value binary(std::vector<BYTE> bytes) {
    return {REG_BINARY, std::move(bytes)};
}

// The value is deleted first, so each row starts with nothing left from the last one, and an empty
// optional leaves it absent. The result of deleting a value that isn't there is not looked at.
void put(const wchar_t* key, const std::optional<Value>& value) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name.c_str());
    if (value) {
        CHECK_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name.c_str(), value->type,
                                 value->bytes.data(), static_cast<DWORD>(value->bytes.size())),
                 ERROR_SUCCESS);
    }
}

// The stored value's type and bytes; none when it is not there.
std::optional<Value> stored(const wchar_t* key) {
    DWORD type = 0;
    DWORD size = 0;
    // The first call, with no buffer, only asks for the size. RRF_RT_ANY accepts every type, so
    // wrong-typed values come back as stored, and RRF_NOEXPAND keeps expandable strings
    // unexpanded.
    if (RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                     nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    Value value{type, std::vector<BYTE>(size)};
    // The second call fills the buffer sized by the first and writes the type again.
    RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                 value.bytes.data(), &size);
    return value;
}

void onAndOff() {
    {
        WineCheck::Case c("turned on");
        // Turning on writes two values: the Run value with the program's path in quotes, and a
        // twelve-byte approval whose first byte is 2.
        CHECK_EQ(Win32::enableLaunchAtLogin(name, program), ERROR_SUCCESS);
        const std::optional<Value> run = stored(runKey);
        CHECK(run.has_value());
        if (run) {
            CHECK_EQ(run->type, DWORD{REG_SZ});
            CHECK_EQ(run->bytes, text(L"\"" + program + L"\"").bytes);
        }
        const std::optional<Value> approval = stored(approvedKey);
        CHECK(approval.has_value());
        if (approval) {
            CHECK_EQ(approval->type, DWORD{REG_BINARY});
            CHECK_EQ(approval->bytes, (std::vector<BYTE>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        }
        CHECK(Win32::isLaunchAtLoginOn(name, program));
    }
    {
        WineCheck::Case c("turned off");
        // Turning off removes both values, and afterwards the program counts as off.
        CHECK_EQ(Win32::disableLaunchAtLogin(name), ERROR_SUCCESS);
        CHECK(!stored(runKey).has_value());
        CHECK(!stored(approvedKey).has_value());
        CHECK(!Win32::isLaunchAtLoginOn(name, program));
    }
    {
        WineCheck::Case c("turned off when already off");
        // With both values already gone, turning off still reports ERROR_SUCCESS.
        CHECK_EQ(Win32::disableLaunchAtLogin(name), ERROR_SUCCESS);
    }
}

void isOnRule() {
    const std::wstring quoted = L"\"" + program + L"\"";
    // A path far past MAX_PATH, with 5000 characters in one folder name; its row expects it to
    // count as on.
    const std::wstring longPath = L"C:\\" + std::wstring(5000, L'q') + L"\\QueltaDrovi.exe";
    const std::vector<BYTE> enabled{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<BYTE> disabled{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A 100-byte approval with only the first byte set to 3, so a length beyond twelve bytes
    // doesn't hide the off state.
    std::vector<BYTE> longDisabled(100, 0);
    longDisabled[0] = 3;
    // REG_DWORD data of four bytes in native order, used as a Run value of the wrong type.
    const DWORD one = 1;
    const Value dword{REG_DWORD, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&one),
                                                   reinterpret_cast<const BYTE*>(&one) + 4)};
    // Together the rows give the rule. The Run value must be REG_SZ and equal the path alone,
    // quoted on both sides or not at all. An approval counts only as REG_BINARY of at least two
    // bytes, and then bit 0 of its first byte set means off, as with 3 but not 2 or 6.
    const struct {
        const char* name;
        std::wstring path; // the running program
        std::optional<Value> run;
        std::optional<Value> approval;
        bool expected;
    } rows[] = {
        {"quoted, no approval", program, text(quoted), std::nullopt, true},
        {"unquoted as written before, no approval", program, text(program), std::nullopt, true},
        {"quoted, approved", program, text(quoted), binary(enabled), true},
        {"unquoted, approved", program, text(program), binary(enabled), true},
        {"disabled by the user", program, text(quoted), binary(disabled), false},
        {"disabled, unquoted", program, text(program), binary(disabled), false},
        {"disabled in a long approval value", program, text(quoted), binary(longDisabled), false},
        {"approval of two bytes, bit 0 set", program, text(quoted), binary({3, 0}), false},
        {"approval of two bytes, bit 0 clear", program, text(quoted), binary({6, 1}), true},
        {"approval shorter than 2 bytes, bit 0 set", program, text(quoted), binary({3}), true},
        {"empty approval", program, text(quoted), binary({}), true},
        {"approval of the wrong type", program, text(quoted), text(L"\x03"), true},
        {"no Run value", program, std::nullopt, binary(enabled), false},
        {"Run value of the wrong type", program, dword, binary(enabled), false},
        {"Run value for another program", program, text(L"\"C:\\Other\\Other.exe\""),
         binary(enabled), false},
        {"Run value with arguments", program, text(quoted + L" --hidden"), binary(enabled), false},
        {"Run value quoted on one side", program, text(L"\"" + program), binary(enabled), false},
        {"Run value of a very long path", longPath, text(L"\"" + longPath + L"\""), binary(enabled),
         true},
    };
    for (const auto& row : rows) {
        WineCheck::Case c(std::string("is on: ") + row.name);
        // Both values are rewritten for each row, and absent ones are deleted, so no row depends
        // on the one before.
        put(runKey, row.run);
        put(approvedKey, row.approval);
        CHECK_EQ(Win32::isLaunchAtLoginOn(name, row.path), row.expected);
    }
    // Leaves the current user's registry without either value after the table.
    Win32::disableLaunchAtLogin(name);
}

void movedProgram() {
    const std::wstring moved = L"D:\\Apps\\Quelta Drovi\\QueltaDrovi.exe";
    WineCheck::Case c("moved program");
    // Turned on for one path, the program checked from another location counts as off until it is
    // turned on again from there.
    CHECK_EQ(Win32::enableLaunchAtLogin(name, program), ERROR_SUCCESS);
    CHECK(!Win32::isLaunchAtLoginOn(name, moved));
    // Enabling again replaces the Run value rather than adding one. Afterwards only the moved path
    // counts, and the stored bytes are the moved path in quotes.
    CHECK_EQ(Win32::enableLaunchAtLogin(name, moved), ERROR_SUCCESS);
    CHECK(Win32::isLaunchAtLoginOn(name, moved));
    CHECK(!Win32::isLaunchAtLoginOn(name, program));
    const std::optional<Value> run = stored(runKey);
    CHECK(run.has_value());
    if (run) {
        CHECK_EQ(run->bytes, text(L"\"" + moved + L"\"").bytes);
    }
    Win32::disableLaunchAtLogin(name);
}
} // namespace

int main() {
    onAndOff();
    isOnRule();
    movedProgram();
    return WineCheck::finish();
}

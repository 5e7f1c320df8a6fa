// The current user's app theme value as the title bar reads it: light, dark, and every form of
// a missing or damaged value, which leaves the title bar alone.

#include "platform/win32/personalization.h"
#include "wine_check.h"

namespace {
// The key whose AppsUseLightTheme value each row writes raw and then reads through
// appsUseLightTheme.
const wchar_t* const key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void set(DWORD type, std::vector<BYTE> bytes) {
    CHECK_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", type, bytes.data(),
                             static_cast<DWORD>(bytes.size())),
             ERROR_SUCCESS);
}
} // namespace

int main() {
    // Only a REG_DWORD of exactly four bytes yields a value, read little-endian: {2, 1, 0, 0}
    // gives 2 + 1 × 256 = 258, or 0x102. Text, binary, a QWORD and DWORDs of 0, 2 or 8 bytes all
    // give none.
    const struct {
        const char* name;
        DWORD type; // REG_NONE: no value
        std::vector<BYTE> bytes;
        // None means the title bar is left alone; a number is the DWORD exactly as stored, not
        // folded to 0 or 1.
        std::optional<DWORD> expected;
    } rows[] = {
        {"light", REG_DWORD, {1, 0, 0, 0}, 1},
        {"dark", REG_DWORD, {0, 0, 0, 0}, 0},
        {"another non-zero value", REG_DWORD, {2, 1, 0, 0}, 0x102},
        {"missing", REG_NONE, {}, std::nullopt},
        {"a text", REG_SZ, {'0', 0, 0, 0}, std::nullopt},
        {"four binary bytes", REG_BINARY, {0, 0, 0, 0}, std::nullopt},
        {"a QWORD", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"a DWORD of two bytes", REG_DWORD, {0, 0}, std::nullopt},
        {"a DWORD of eight bytes", REG_DWORD, {0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"an empty DWORD", REG_DWORD, {}, std::nullopt},
    };
    for (const auto& row : rows) {
        WineCheck::Case c(row.name);
        // The value is deleted before every row, so a value written by the previous row can't be
        // read in place of a missing one.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
        if (row.type != REG_NONE) {
            set(row.type, row.bytes);
        }
        const std::optional<DWORD> value = Win32::appsUseLightTheme();
        CHECK_EQ(value.has_value(), row.expected.has_value());
        // Values are compared only when both exist; a mismatch in presence has already failed the
        // check above.
        if (value && row.expected) {
            CHECK_EQ(*value, *row.expected);
        }
    }
    {
        WineCheck::Case c("no Personalize key at all");
        // Removes the whole key, so the read meets no key at all rather than a key missing this
        // one value.
        RegDeleteKeyW(HKEY_CURRENT_USER, key);
        CHECK(!Win32::appsUseLightTheme().has_value());
    }
    return WineCheck::finish();
}

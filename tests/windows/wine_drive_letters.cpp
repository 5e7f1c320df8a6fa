// The drive letter of the next mount: the first of S: to Z: that no drive uses, from a mask
// of drives in use and from Wine's real drives, where this test run maps S: and T:.

#include "platform/win32/drive_letters.h"
#include "wine_check.h"

namespace {
DWORD drives(const char* letters) {
    DWORD mask = 0;
    for (const char* l = letters; *l; ++l) {
        mask |= DWORD{1} << (*l - 'A');
    }
    return mask;
}
} // namespace

int main() {
    const struct {
        const char* name;
        const char* used;
        const wchar_t* expected; // none: no letter free
    } rows[] = {
        {"none in use", "", L"S:"},        {"S in use", "S", L"T:"},
        {"S to U in use", "STU", L"V:"},   {"a gap is taken", "SU", L"T:"},
        {"only T in use", "T", L"S:"},     {"letters below S do not count", "ACDR", L"S:"},
        {"only Z free", "STUVWXY", L"Z:"}, {"all eight in use", "STUVWXYZ", nullptr},
    };
    for (const auto& row : rows) {
        WineCheck::Case c(row.name);
        const std::optional<std::wstring> letter = Win32::freeDriveLetter(drives(row.used));
        CHECK_EQ(letter.has_value(), row.expected != nullptr);
        CHECK_EQ(letter.value_or(L""), std::wstring(row.expected ? row.expected : L""));
    }
    {
        WineCheck::Case c("Wine's drives with S: and T: mapped");
        const DWORD used = GetLogicalDrives();
        CHECK((used & drives("CST")) == drives("CST"));
        CHECK_EQ(Win32::firstFreeDriveLetter().value_or(L""), std::wstring(L"U:"));
    }
    return WineCheck::finish();
}

// The Windows form of the start-up's call trace: one line a frame, the module's path and the
// offset into it, innermost first, past as many frames as asked.

#include "platform/win32/call_frames.h"
#include "platform/win32/command_line.h"
#include "wine_check.h"

namespace {
__attribute__((noinline)) std::vector<std::string> inner(unsigned skip) {
    return Win32::callFrames(skip);
}

__attribute__((noinline)) std::vector<std::vector<std::string>> outer() {
    std::vector<std::vector<std::string>> traces;
    traces.push_back(inner(0));
    traces.push_back(inner(1));
    return traces;
}
long long offset(const std::string& line) {
    return std::stoll(line.substr(line.rfind("+0x") + 3), nullptr, 16);
}
} // namespace

int main() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string program = Win32::WideToUtf8(self) + "+0x";
    const std::vector<std::vector<std::string>> traces = outer();
    const std::vector<std::string>& all = traces[0];
    const std::vector<std::string>& skipped = traces[1];
    {
        WineCheck::Case c("frames of this program");
        CHECK(all.size() >= 3);
        for (size_t i = 0; i < 2 && i < all.size(); ++i) { // inner, then outer
            CHECK_EQ(all[i].substr(0, program.size()), program);
            CHECK(all[i].size() > program.size());
        }
        for (const std::string& line : all) {
            CHECK(line.find("+0x") != std::string::npos || line.rfind("0x", 0) == 0);
        }
    }
    {
        WineCheck::Case c("one frame skipped");
        CHECK(!skipped.empty());
        if (all.size() > 1 && !skipped.empty()) {
            CHECK_EQ(skipped[0].substr(0, program.size()), program);
            // inner's frame is gone: the first is in outer, a few bytes from its other call
            const long long distance = offset(skipped[0]) - offset(all[1]);
            CHECK(distance > -256 && distance < 256);
            CHECK(offset(skipped[0]) != offset(all[0]));
        }
    }
    return WineCheck::finish();
}

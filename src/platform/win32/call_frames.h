#pragma once

#include <string>
#include <vector>

namespace Win32 {

// The calling thread's stack, innermost first, past the caller's own frame and `skip` more:
// one line a frame, the module's path and the offset into it ("C:\...\QueltaDrovi.exe+0x1a2f0"),
// which a symbol tool turns back into a function and a line.
std::vector<std::string> callFrames(unsigned skip);

} // namespace Win32

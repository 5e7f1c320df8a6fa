#pragma once

#include <string_view>

namespace Win32 {

// Attaches the process to its parent's console, if the parent has one, and points standard
// output and standard error that lead nowhere (a GUI program's) at it; streams the parent
// redirected stay as they are. True when attached.
bool attachParentConsole();

// Creates a console for a program started under a debugger without one and points standard
// output and standard error at it. False when no console could be made.
bool AttachDebugConsole();

// Writes UTF-8 text to standard output: to a console as wide text, which it shows as written
// whatever its code page; elsewhere (a pipe, a file) as the bytes themselves.
void writeStandardOutput(std::string_view utf8);

} // namespace Win32

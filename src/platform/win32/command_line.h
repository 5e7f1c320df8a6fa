#pragma once

#include <string>
#include <vector>

namespace Win32 {

// One UTF-16 text as UTF-8; the empty text for none and for a text that is not valid UTF-16
// (an unpaired surrogate), never a replacement character.
std::string WideToUtf8(const wchar_t* text);

// The process's arguments after the program path, split as the shell splits them, each as
// UTF-8; an empty list when the command line cannot be split.
std::vector<std::string> CollectEngineArguments();

} // namespace Win32

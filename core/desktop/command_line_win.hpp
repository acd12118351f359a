#pragma once
// The arguments of a Windows command line, split by the system's standard
// rules (CommandLineToArgvW), the same rules the elevated relaunch writes
// its argument for (windows_quoting.hpp).
#include <string>
#include <vector>

namespace quillmoor {

// The arguments after the program name, each in the native form (WTF-8: an
// unpaired surrogate keeps its own bytes, so it is never read as another
// name). Empty when there are none or the line cannot be split.
std::vector<std::string> command_line_arguments(const wchar_t* command_line);

}  // namespace quillmoor

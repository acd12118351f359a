#pragma once
// Writing one argument into a Windows command line so that the standard
// parsing (CommandLineToArgvW and the C runtime's rules) gives it back
// exactly. Pure, so it is compiled and tested on every platform.
#include <string>
#include <string_view>

namespace quillmoor {

// The argument between double quotes; a run of backslashes before a quote
// (an embedded one or the closing one) is doubled and an embedded quote is
// escaped, so "C:\" arrives as C:\ and "D:\Data\Photos" as itself.
std::string quote_windows_argument(std::string_view argument);

}  // namespace quillmoor

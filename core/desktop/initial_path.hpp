#pragma once
// The folder named on the program's command line, for the page to scan at
// start (and for an elevated copy to resume on the folder it was given).
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

using FolderCheck = std::function<bool(std::string_view)>;
// The absolute form of a native path, or nothing when it cannot be made.
using MakeAbsolute = std::function<std::optional<std::string>(const std::string&)>;

// The first argument after the program name, as the absolute native path of
// the folder it names (following links); nothing otherwise. Later
// arguments are ignored. A bare Windows drive ("C:") stands for its root
// ("C:\\", path_rules.hpp). An absolute argument is answered unchanged; a
// relative one is made absolute against the folder the program was started
// in, so that every path the page sends later names one place whatever the
// program's current folder is.
std::optional<std::string> initial_path(std::span<const std::string> arguments, const FolderCheck& is_folder,
                                        const MakeAbsolute& make_absolute);
std::optional<std::string> initial_path(std::span<const std::string> arguments);

// The platform's own absolute form of a native path: on Linux the kernel's
// resolution of it (realpath), on Windows GetFullPathNameW's.
std::optional<std::string> absolute_path(const std::string& native);

// The process's own arguments after the program name, as the system parsed
// them, for hosts to put into CommandContext::arguments. Windows parses its
// command line by the standard rules (CommandLineToArgvW); an argument with
// an unpaired surrogate keeps it (WTF-8, the native form), so it is never
// turned into another name. One per platform:
// initial_path_linux.cpp, initial_path_win.cpp.
std::vector<std::string> process_arguments();

}  // namespace quillmoor

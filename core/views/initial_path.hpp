#pragma once
// The folder named on the program's command line, for the page to scan at
// start (and for an elevated copy to resume on the folder it was given).
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json.hpp"

namespace quillmoor {

using FolderCheck = std::function<bool(std::string_view)>;

// The first argument after the program name, unchanged, when it names an
// existing folder (following links); null otherwise. Later arguments are
// ignored. An argument that is not valid UTF-8 text answers null.
Json initial_path(std::span<const std::string> arguments, const FolderCheck& is_folder);
Json initial_path(std::span<const std::string> arguments);

// The process's own arguments after the program name, as the system parsed
// them, for hosts to put into CommandContext::arguments. Windows parses its
// command line by the standard rules (CommandLineToArgvW); an argument with
// an unpaired surrogate keeps it encoded (WTF-8), so it is refused as text
// rather than turned into another name. One per platform:
// initial_path_linux.cpp, initial_path_win.cpp.
std::vector<std::string> process_arguments();

}  // namespace quillmoor

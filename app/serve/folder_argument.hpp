#pragma once
// Whether the FOLDER given on the command line can be scanned at all, asked
// before anything is bound: a folder that is missing, is not a folder or
// cannot be read is the user's mistake to hear about at once, not a page
// that silently opens on nothing. One per platform: folder_argument_linux.cpp,
// folder_argument_win.cpp.
#include <optional>
#include <string>

namespace quillmoor {

// Nothing when `path` (native, as given) names a folder this user can list
// (following links, as the scan's root does); else why not, in a few words.
// Never blocks on a FIFO or a device at that name.
std::optional<std::string> folder_argument_problem(const std::string& path);

}  // namespace quillmoor

#pragma once
// The scan file named on the program's command line, for the page to open
// at start instead of scanning a folder.
#include <optional>
#include <span>
#include <string>

namespace quillmoor {

// The first argument after the program name as the absolute native path of
// the regular file it names (following links), by the same rules as
// initial_path's for a folder; nothing when it names anything else.
std::optional<std::string> initial_scan_file(std::span<const std::string> arguments);

}  // namespace quillmoor

#pragma once
// Showing an item in the desktop's file manager: a folder is opened, a file
// is shown selected in its folder. Never runs or opens the item itself, and
// never passes a path through a shell. Every failure is silent.
//
// Threads: runs on a blocking worker of the command runtime (the file
// manager may take seconds to answer); several may run at once. The system
// shell keeps no state between calls.
#include <optional>
#include <string>

#include "core/base/command_error.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {

// The desktop operations revealing needs; the real one per platform
// (reveal_linux.cpp, reveal_win.cpp), fakes in tests.
class RevealShell {
 public:
  virtual ~RevealShell() = default;
  virtual bool is_folder(const std::string& path) = 0;  // following links
  virtual void open_folder(const std::string& path) = 0;
  // Opens the item's folder with the item selected; nothing when the item
  // does not exist.
  virtual void show_in_folder(const std::string& path) = 0;
};

RevealShell& system_reveal_shell();

// Shows `path` (native). A path that is not absolute is refused
// ("INVALID_PATH") and nothing opens.
std::optional<CommandError> reveal(const NativePath& path, RevealShell& shell = system_reveal_shell(),
                                   PathRules rules = NATIVE_PATH_RULES);

}  // namespace quillmoor

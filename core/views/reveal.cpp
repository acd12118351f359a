/*
 * Opens a folder, or shows any other item selected in its folder, after refusing relative paths.
 */
#include "core/views/reveal.hpp"
#include "core/base/error_codes.hpp"

namespace quillmoor {

std::optional<CommandError> reveal(const NativePath& path, RevealShell& shell, PathRules rules) {
  const std::string target = with_drive_root(path.bytes(), rules);
  if (!is_absolute(target, rules)) return CommandError{error_code::INVALID_PATH};
  if (shell.is_folder(target)) {
    shell.open_folder(target);
  } else {
    shell.show_in_folder(target);
  }
  // The shell calls return nothing, so success means only "asked".
  return std::nullopt;
}

}  // namespace quillmoor

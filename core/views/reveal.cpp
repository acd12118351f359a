#include "core/views/reveal.hpp"
#include "core/base/error_codes.hpp"

namespace quillmoor {

std::optional<CommandError> reveal(const NativePath& path, RevealShell& shell, PathRules rules) {
  if (!is_absolute(path.bytes(), rules)) return CommandError{error_code::INVALID_PATH};
  if (shell.is_folder(path.bytes())) {
    shell.open_folder(path.bytes());
  } else {
    shell.show_in_folder(path.bytes());
  }
  return std::nullopt;
}

}  // namespace quillmoor

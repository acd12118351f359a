#include "core/views/reveal.hpp"

namespace quillmoor {

void reveal(const std::string& path, RevealShell& shell) {
  if (shell.is_folder(path)) {
    shell.open_folder(path);
  } else {
    shell.show_in_folder(path);
  }
}

}  // namespace quillmoor

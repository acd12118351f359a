#include "core/desktop/folder_check.hpp"
#include "core/desktop/win_handles_win.hpp"

namespace quillmoor {

bool is_existing_folder(std::string_view path_utf8) {
  bool directory = false;
  return win::exists_following_links(win::wide(path_utf8), &directory) && directory;
}

}  // namespace quillmoor

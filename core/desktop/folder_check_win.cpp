#include "core/desktop/folder_check.hpp"

#include <optional>
#include <string>

#include "core/desktop/win_handles_win.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {

bool is_existing_folder(std::string_view path_utf8) {
  // In the plain form "d." would be the folder "d" beside it and "CON" the
  // console: only the extended form asks about the item the path names.
  const std::optional<std::string> extended = extended_length_form(path_utf8);
  bool directory = false;
  return win::exists_following_links(win::wide(extended ? *extended : path_utf8), &directory) && directory;
}

}  // namespace quillmoor

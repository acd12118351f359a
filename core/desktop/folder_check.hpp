#pragma once
// Whether a path names an existing folder, following links. One per
// platform: folder_check_linux.cpp, folder_check_win.cpp.
#include <string_view>

namespace quillmoor {

bool is_existing_folder(std::string_view path_utf8);

}  // namespace quillmoor

/*
 * Asks stat, so links are followed and any failure means false.
 */
#include <sys/stat.h>

#include <string>

#include "core/desktop/folder_check.hpp"

namespace quillmoor {

bool is_existing_folder(std::string_view path_utf8) {
  // c_str() would end at an embedded NUL and test a shorter path.
  if (path_utf8.empty() || path_utf8.find('\0') != std::string_view::npos) return false;
  struct stat st {};
  return ::stat(std::string(path_utf8).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace quillmoor

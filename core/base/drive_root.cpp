/*
 * Completes a bare drive letter: "c:" becomes "c:\", while "C:x" is copied as it is.
 */
#include "core/base/drive_root.hpp"

namespace quillmoor {

std::string with_windows_drive_root(std::string_view path) {
  std::string out(path);
  // The length is tested first, so an empty path is never indexed.
  const bool letter = path.size() == 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (letter && path[1] == ':') out += '\\';
  return out;
}

}  // namespace quillmoor

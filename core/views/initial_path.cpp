/*
 * Decides whether the first command-line argument becomes the start folder; the shorter overload
 * supplies the real folder test.
 */
#include "core/views/initial_path.hpp"

#include "core/scan/utf8.hpp"
#include "core/views/folder_check.hpp"

namespace quillmoor {

Json initial_path(std::span<const std::string> arguments, const FolderCheck& is_folder) {
  if (arguments.empty()) return nullptr;
  const std::string& first = arguments.front();
  // Checked in this order, the folder test never receives invalid UTF-8.
  if (!is_valid_utf8(first) || !is_folder(first)) return nullptr;
  return first;
}

Json initial_path(std::span<const std::string> arguments) {
  return initial_path(arguments, [](std::string_view path) { return is_existing_folder(path); });
}

}  // namespace quillmoor

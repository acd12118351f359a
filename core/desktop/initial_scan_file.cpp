/*
 * Runs initial_path with a regular-file check in the folder check's place, so drive roots and
 * relative paths resolve alike.
 */
#include "core/desktop/initial_scan_file.hpp"

#include "core/scan/byte_stream.hpp"
#include "core/desktop/initial_path.hpp"

namespace quillmoor {

std::optional<std::string> initial_scan_file(std::span<const std::string> arguments) {
  return initial_path(
      arguments, [](std::string_view path) { return is_regular_file(NativePath(std::string(path))); }, absolute_path);
}

}  // namespace quillmoor

/*
 * Turns the first argument into an absolute path that the given check must accept; the shorter
 * overload supplies the platform's own check and resolver.
 */
#include "core/desktop/initial_path.hpp"

#include "core/desktop/folder_check.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {

std::optional<std::string> initial_path(std::span<const std::string> arguments, const FolderCheck& is_folder,
                                        const MakeAbsolute& make_absolute) {
  if (arguments.empty()) return std::nullopt;
  // "C:" is the drive the user named, not that drive's current folder.
  const std::string first = with_drive_root(arguments.front());
  if (first.empty() || first.find('\0') != std::string::npos) return std::nullopt;
  // Only a relative argument goes through make_absolute, so an absolute one keeps its links
  // unresolved.
  std::optional<std::string> folder = is_absolute(first) ? std::optional<std::string>(first) : make_absolute(first);
  // The resolver's answer is tested too: a relative result would still depend on the current
  // folder.
  if (!folder || !is_absolute(*folder) || !is_folder(*folder)) return std::nullopt;
  return folder;
}

std::optional<std::string> initial_path(std::span<const std::string> arguments) {
  return initial_path(
      arguments, [](std::string_view path) { return is_existing_folder(path); }, absolute_path);
}

}  // namespace quillmoor

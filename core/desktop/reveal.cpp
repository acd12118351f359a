/*
 * Decides whether a path may be shown and how. The held scan is asked first, and an item found
 * there is checked by the shell before anything opens. Listed drive roots are consulted only when
 * the scan lookup fails.
 */
#include "core/desktop/reveal.hpp"

#include "core/base/error_codes.hpp"
#include "core/desktop/drive_list.hpp"

namespace quillmoor {

std::vector<std::string> listed_drive_roots() {
  std::vector<std::string> roots;
  for (DriveInfo& drive : list_drives()) roots.push_back(std::move(drive.path));
  return roots;
}

std::optional<CommandError> reveal(AppState& state, const NativePath& path, RevealShell& shell,
                                   const DriveRootsFn& drive_roots, PathRules rules) {
  const std::string target = with_drive_root(path.bytes(), rules);
  if (!is_absolute(target, rules)) return CommandError{error_code::INVALID_PATH};
  auto found = find_scanned_item(state, NativePath(target), RootUse::allowed, rules);
  if (auto* item = std::get_if<ScannedItem>(&found)) {
    if (auto changed = shell.check_item(*item)) return changed;
    // Shows the path built from the scanned item, not the caller's spelling.
    const std::string shown = item->path(rules).bytes();
    if (item->is_folder) {
      shell.open_folder(shown);
    } else {
      shell.show_in_folder(shown);
    }
    return std::nullopt;
  }
  for (const std::string& root : drive_roots()) {
    // An empty list of names means `target` is the root itself; a folder below it gives names and
    // is not shown.
    auto below = relative_names(root, target, rules);
    if (below && below->empty()) {
      shell.open_folder(root);
      return std::nullopt;
    }
  }
  // No drive matched, so the scan lookup's own error is the answer.
  return std::get<CommandError>(found);
}

}  // namespace quillmoor

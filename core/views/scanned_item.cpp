#include "core/views/scanned_item.hpp"

#include <algorithm>

#include "core/base/error_codes.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor {

NativePath ScannedItem::path(PathRules rules) const {
  std::string out = root.bytes();
  for (const std::string& name : names) out = join_path(out, name, rules);
  return NativePath(std::move(out));
}

Fallible<ScannedItem> find_scanned_item(AppState& state, const NativePath& path, RootUse root, PathRules rules) {
  const NativePath target(with_drive_root(path.bytes(), rules));
  if (!is_absolute(target.bytes(), rules)) return CommandError{error_code::INVALID_PATH};
  return state.with_last_result([&](std::optional<ScanResult>& result) -> Fallible<ScannedItem> {
    if (!result) return CommandError{error_code::NOT_SCANNED};
    // Asked again under the same lock as the lookup: a scan file opened
    // since the command's own check must not lend its paths to local items.
    if (result->imported) return CommandError{error_code::IMPORTED_SCAN};
    const CommandError outside{error_code::OUTSIDE_SCAN};
    auto names = relative_names(result->root_path.bytes(), target.bytes(), rules);
    if (!names) return outside;
    // ".." matches no child anyway; refused by name so that no later change
    // to the lookup can let a request climb.
    if (std::find(names->begin(), names->end(), "..") != names->end()) return outside;
    if (names->empty() && root == RootUse::refused) return outside;
    auto found = locate_folder(*result, target, rules);
    if (!found) return outside;
    ScannedItem item{result->root_path, {}, found->node->is_dir()};
    item.names.assign(names->begin(), names->end());
    return item;
  });
}

}  // namespace quillmoor

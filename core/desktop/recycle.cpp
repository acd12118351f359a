#include "core/desktop/recycle.hpp"

#include "core/base/error_codes.hpp"
#include "core/scan/app_state.hpp"

namespace quillmoor {

MaybeError recycle(AppState& state, const NativePath& path, const RecycleItemFn& move, PathRules rules) {
  auto found = find_scanned_item(state, path, RootUse::refused, rules);
  if (auto* refused = std::get_if<CommandError>(&found)) return std::move(*refused);
  const ScannedItem& item = std::get<ScannedItem>(found);
  MaybeError failure = move(item);
  // An item the system deleted outright instead of binning it is gone all
  // the same: the tree forgets it, and the caller still hears the failure.
  if (failure && !failure->text.starts_with(error_code::DELETED_PERMANENTLY)) return failure;
  // The tree may have been replaced by another scan meanwhile: the item is
  // removed only from a tree rooted where it was found.
  state.with_last_result([&](std::optional<ScanResult>& result) {
    if (result && result->root_path == item.root)
      remove_path(result->root(), result->root_path, item.path(rules), rules);
  });
  return failure;
}

}  // namespace quillmoor

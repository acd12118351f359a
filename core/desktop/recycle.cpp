#include "core/desktop/recycle.hpp"

#include "core/scan/app_state.hpp"

namespace quillmoor {

MaybeError recycle(AppState& state, const NativePath& path, const RecycleItemFn& move, PathRules rules) {
  auto found = find_scanned_item(state, path, RootUse::refused, rules);
  if (auto* refused = std::get_if<CommandError>(&found)) return std::move(*refused);
  const ScannedItem& item = std::get<ScannedItem>(found);
  if (auto failure = move(item)) return failure;
  // The tree may have been replaced by another scan meanwhile: the item is
  // removed only from a tree rooted where it was found.
  state.with_last_result([&](std::optional<ScanResult>& result) {
    if (result && result->root_path == item.root)
      remove_path(result->root(), result->root_path, item.path(rules), rules);
  });
  return std::nullopt;
}

}  // namespace quillmoor

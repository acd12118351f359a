#include "core/views/recycle.hpp"

#include "core/scan/app_state.hpp"

namespace quillmoor {

CommandOutcome recycle(AppState& state, const NativePath& path, const RecyclePathFn& move, PathRules rules) {
  if (!is_absolute(path.bytes(), rules)) return CommandError{"INVALID_PATH"};
  if (auto failure = move(path.bytes())) return std::move(*failure);
  state.with_last_result([&](std::optional<ScanResult>& result) {
    if (result) remove_path(result->root(), result->root_path, path, rules);
  });
  return Json(nullptr);
}

}  // namespace quillmoor

#include "core/views/recycle.hpp"

#include "core/scan/app_state.hpp"

namespace quillmoor {

CommandOutcome recycle(AppState& state, const NativePath& path, const RecyclePathFn& move, PathRules rules) {
  const NativePath target(with_drive_root(path.bytes(), rules));
  if (!is_absolute(target.bytes(), rules)) return CommandError{"INVALID_PATH"};
  if (auto failure = move(target.bytes())) return std::move(*failure);
  state.with_last_result([&](std::optional<ScanResult>& result) {
    if (result) remove_path(result->root(), result->root_path, target, rules);
  });
  return Json(nullptr);
}

}  // namespace quillmoor

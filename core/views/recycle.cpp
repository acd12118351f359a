#include "core/views/recycle.hpp"
#include "core/base/error_codes.hpp"

#include "core/scan/app_state.hpp"

namespace quillmoor {

MaybeError recycle(AppState& state, const NativePath& path, const RecyclePathFn& move, PathRules rules) {
  if (!is_absolute(path.bytes(), rules)) return CommandError{error_code::INVALID_PATH};
  if (auto failure = move(path.bytes())) return failure;
  state.with_last_result([&](std::optional<ScanResult>& result) {
    if (result) remove_path(result->root(), result->root_path, path, rules);
  });
  return std::nullopt;
}

}  // namespace quillmoor

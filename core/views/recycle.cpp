/*
 * Moves one item to the wastebasket through the supplied function, then takes it out of the held
 * scan tree.
 */
#include "core/views/recycle.hpp"
#include "core/base/error_codes.hpp"

#include "core/scan/app_state.hpp"

namespace quillmoor {

MaybeError recycle(AppState& state, const NativePath& path, const RecyclePathFn& move, PathRules rules) {
  // A bare "C:" must become "C:\" here, or the absolute check below would refuse it.
  const NativePath target(with_drive_root(path.bytes(), rules));
  if (!is_absolute(target.bytes(), rules)) return CommandError{error_code::INVALID_PATH};
  if (auto failure = move(target.bytes())) return failure;
  state.with_last_result([&](std::optional<ScanResult>& result) {
    if (result) remove_path(result->root(), result->root_path, target, rules);
  });
  return std::nullopt;
}

}  // namespace quillmoor

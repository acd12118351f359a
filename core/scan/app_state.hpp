#pragma once
// The process-wide state the commands share: the control of the most recent
// scan and the last completed scan's tree, each behind its own lock.
//
// Threads and locks: `scan_lock` guards `current_scan` and is taken by
// start_scan / cancel_scan on the event-loop thread. `result_lock` guards
// `last_result` and is taken by the scan thread (to swap in a new tree), by
// the view builder and by the Trash action. No code holds both locks, and
// neither is held while walking, sleeping or emitting an event.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/base/native_text.hpp"
#include "core/scan/scan_control.hpp"
#include "core/scan/scan_tree.hpp"

namespace quillmoor {

// A scan that ended without cancellation. The root's name is the full root
// path, not its last component; both are native (see native_text.hpp).
struct ScanResult {
  NativePath root_path;
  ScanTree tree;
  // Read from a scan file: its paths name items on the machine that made
  // it, so nothing on this one may be acted on through them.
  bool imported = false;

  ScanNode& root() { return tree.root(); }
  const ScanNode& root() const { return tree.root(); }
};

class AppState {
 public:
  // Sets the cancelled flag of the current scan (if any) and makes `next` the
  // current one. Returns nothing: the old scan's threads keep their own
  // reference until they end.
  void replace_current_scan(std::shared_ptr<ScanControl> next);
  // Sets the cancelled flag of the current scan, if there is one.
  void cancel_current_scan();
  std::shared_ptr<ScanControl> current_scan() const;

  // Replaces the last result; the previous tree is freed inside the lock.
  void store_result(ScanResult result);

  // Runs `f(std::optional<ScanResult>&)` under `result_lock` and returns what
  // it returns. Keep `f` short: scans storing their result wait for it.
  template <class F>
  decltype(auto) with_last_result(F&& f) {
    std::lock_guard lock(result_lock_);
    return std::forward<F>(f)(last_result_);
  }

 private:
  mutable std::mutex scan_lock_;
  std::shared_ptr<ScanControl> current_scan_;
  std::mutex result_lock_;
  std::optional<ScanResult> last_result_;
};

}  // namespace quillmoor

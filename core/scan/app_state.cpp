/*
 * Guards the shared scan control and the last result with separate mutexes.
 */
#include "core/scan/app_state.hpp"

namespace quillmoor {

void AppState::replace_current_scan(std::shared_ptr<ScanControl> next) {
  std::lock_guard lock(scan_lock_);
  // Cancelling and swapping under one lock leaves no gap for another caller to replace the control
  // uncancelled.
  if (current_scan_) current_scan_->cancel();
  current_scan_ = std::move(next);
}

void AppState::cancel_current_scan() {
  std::lock_guard lock(scan_lock_);
  if (current_scan_) current_scan_->cancel();
}

// The returned copy keeps the control alive after a later replacement.
std::shared_ptr<ScanControl> AppState::current_scan() const {
  std::lock_guard lock(scan_lock_);
  return current_scan_;
}

void AppState::store_result(ScanResult result) {
  std::lock_guard lock(result_lock_);
  last_result_ = std::move(result);
}

}  // namespace quillmoor

#include "commands/page_scan_events.hpp"

#include "commands/wire_protocol.hpp"

namespace quillmoor {

// Writing the JSON can only fail for want of memory; an event lost then is
// better than a scan thread ended by an exception.
void PageScanEvents::progress(const ScanProgress& counters) noexcept {
  try {
    app_->emit(SCAN_PROGRESS_EVENT, to_json(counters));
  } catch (...) {}
}

void PageScanEvents::done(const ScanDone& summary) noexcept {
  try {
    app_->emit(SCAN_DONE_EVENT, to_json(summary));
  } catch (...) {}
}

}  // namespace quillmoor

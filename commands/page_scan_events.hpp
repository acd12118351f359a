#pragma once
// A scan's events on their way to the page: each value written as its JSON
// and sent through the host's outlet.
//
// Threads: called from scan and progress threads; AppHandle::emit is callable
// from any thread and marshals to the page's thread itself.
#include <memory>

#include "commands/app_handle.hpp"
#include "core/scan/scan_events.hpp"

namespace quillmoor {

class PageScanEvents final : public ScanEvents {
 public:
  explicit PageScanEvents(std::shared_ptr<AppHandle> app) : app_(std::move(app)) {}
  void progress(const ScanProgress& counters) noexcept override;
  void done(const ScanDone& summary) noexcept override;

 private:
  std::shared_ptr<AppHandle> app_;
};

}  // namespace quillmoor

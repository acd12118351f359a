#pragma once
// Scan runs: `start_scan` and `cancel_scan`, the scan thread that walks and
// stores the result, and the progress thread that reports the live counters.
//
// Threads: start_scan / cancel_scan run on the command (event-loop) thread.
// Each scan gets its own detached scan thread (2 MiB stack) running
// `run_scan`, which starts and later joins its progress thread (2 MiB stack)
// running `report_progress`. Progress leaves from the progress thread, the
// summary from the scan thread after the progress thread has ended, so no
// progress of a scan follows its summary. Events of a superseded scan may
// interleave with the next scan's.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/scan/app_state.hpp"
#include "core/scan/scan_control.hpp"
#include "core/scan/scan_events.hpp"

namespace quillmoor {

inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{90};
inline constexpr std::size_t SCAN_THREAD_STACK = 2u << 20;

// Cancels any running scan, makes a fresh control current and starts the
// scan thread; returns at once, before any event of the new scan. `scan` is
// the caller's number for this scan, echoed in both kinds of event.
void start_scan(const std::shared_ptr<AppState>& state, const std::shared_ptr<ScanEvents>& events, NativePath path,
                std::uint32_t scan = 0);

// Asks the current scan (if any) to stop; does not wait.
void cancel_scan(AppState& state);

// The scan thread's body (exposed for tests that want to run it in place).
void run_scan(NativePath path, std::shared_ptr<ScanControl> control, std::shared_ptr<AppState> state,
              std::shared_ptr<ScanEvents> events, std::uint32_t scan = 0);

// Shared between a scan thread and its progress thread: set when the walk is
// over; the progress thread ends at its next look (and is woken for it).
class ScanFinished {
 public:
  void set();
  bool is_set() const { return flag_.load(std::memory_order_acquire); }
  // Sleeps up to `interval`; returns early (true) once the flag is set.
  bool wait_for(std::chrono::milliseconds interval);

 private:
  std::atomic<bool> flag_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};

// The progress thread's body: one progress report at once, then one every
// interval, until `finished` is set.
void report_progress(ScanEvents& events, ScanFinished& finished, const ScanControl& control, std::uint32_t scan,
                     std::chrono::milliseconds interval = PROGRESS_INTERVAL);

// The live counters as they stand.
ScanProgress read_progress(const ScanControl& control, std::uint32_t scan);

}  // namespace quillmoor

#pragma once
// One scan's shared record: live counters raised by the walker's workers and
// read by the progress thread, and the flag that asks the walk to stop.
//
// Threads: every field is an atomic touched without locks by the pool's
// workers (counters), the progress thread (reads) and the command thread
// (`cancelled`). The counters need no ordering with each other or with the
// tree, so relaxed operations suffice.
#include <atomic>
#include <cstdint>

namespace quillmoor {

struct ScanControl {
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> dirs{0};
  // Folders that could not be opened or listed: they count as empty, and the
  // user is told how many there were.
  std::atomic<std::uint64_t> unreadable{0};
  std::atomic<bool> cancelled{false};

  bool is_cancelled() const { return cancelled.load(std::memory_order_relaxed); }
  void cancel() { cancelled.store(true, std::memory_order_relaxed); }
};

}  // namespace quillmoor

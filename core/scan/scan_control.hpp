#pragma once
// One scan's shared record: live counters raised by the walker's workers and
// read by the progress thread, and the flag that asks the walk to stop.
//
// Threads: every field is an atomic touched without locks by the pool's
// workers (counters), the progress thread and the scan thread (reads) and the
// command thread (`cancelled`). The counters need no ordering with each other
// or with the tree, so relaxed operations suffice.
//
// `unreadable` is raised once per folder that could not be opened or listed,
// the root included; `disk_estimated` once per folder listed without its
// files' allocations. Links, mount points and folders left out because the
// scan was cancelled are skipped by design and not counted there.
#include <atomic>
#include <cstdint>
#include <limits>

namespace quillmoor {

// Byte counts stop at the largest value instead of wrapping: a few huge
// sparse files must never make a total look small.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

struct ScanControl {
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> dirs{0};
  // Folders that could not be opened or listed: they count as empty, and the
  // user is told how many there were.
  std::atomic<std::uint64_t> unreadable{0};
  // Folders whose files' disk space could only be estimated (their lengths
  // stand in for it), and files whose data lives elsewhere until opened
  // (counted at their length, with the space they take here): both are
  // always 0 where the system has neither.
  std::atomic<std::uint64_t> disk_estimated{0};
  std::atomic<std::uint64_t> placeholders{0};
  std::atomic<bool> cancelled{false};

  bool is_cancelled() const { return cancelled.load(std::memory_order_relaxed); }
  void cancel() { cancelled.store(true, std::memory_order_relaxed); }

  // Adds to `bytes`, saturating.
  void add_bytes(std::uint64_t n) {
    if (n == 0) return;
    std::uint64_t seen = bytes.load(std::memory_order_relaxed);
    while (!bytes.compare_exchange_weak(seen, saturating_add(seen, n), std::memory_order_relaxed)) {}
  }
};

}  // namespace quillmoor

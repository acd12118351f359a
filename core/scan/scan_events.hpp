#pragma once
// What a scan tells whoever started it, as plain values: the live counters
// while it runs and one summary at its end. The command layer turns them
// into the page's events; the command-line scanner reads them as they are.
//
// Threads: `progress` is called from a scan's progress thread, `done` from
// its scan thread after the progress thread has ended (so no progress of a
// scan follows its done). Calls of different scans may interleave.
#include <cstdint>
#include <string>

#include "core/base/native_text.hpp"

namespace quillmoor {

struct ScanProgress {
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t bytes = 0;
  std::uint32_t scan = 0;  // the page's number for the scan
  bool operator==(const ScanProgress&) const = default;
};

// How a scan read its tree: folder by folder, or from the NTFS volume's
// master file table in large sequential reads.
enum class ScanMethod : std::uint8_t { walk, ntfs };

struct ScanDone {
  NativePath path;
  std::uint64_t size = 0;
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t ms = 0;
  bool cancelled = false;
  std::uint64_t unreadable = 0;  // folders that could not be opened or listed
  std::uint32_t scan = 0;
  std::uint64_t disk_size = 0;  // the space the scanned files take on disk
  // Why a scan that ended without a result failed ("OUT_OF_MEMORY"); empty
  // when it completed or was cancelled. A failed scan is also `cancelled`:
  // it stored nothing, and the result held before stays.
  std::string error;
  // Folders whose files' disk space is their length, for want of a better
  // figure, and files whose data is online only (counted at their length,
  // taking what they really take here): 0 where the system has neither.
  std::uint64_t disk_estimated = 0;
  std::uint64_t placeholders = 0;
  ScanMethod method = ScanMethod::walk;
};

class ScanEvents {
 public:
  virtual ~ScanEvents() = default;
  // Both may be called from any thread; a failure to pass them on is the
  // receiver's to swallow: scans never fail because nobody listens.
  virtual void progress(const ScanProgress& counters) noexcept = 0;
  virtual void done(const ScanDone& summary) noexcept = 0;
};

}  // namespace quillmoor

#pragma once
// Reading an NTFS volume's master file table as a scan run: it supersedes
// any running scan, reports progress with the same counters, ends with the
// same summary (its method `ntfs`) and its tree becomes the held result.
//
// Threads: `run_volume_scan` runs on the caller's thread (the scanner's main
// thread, or a scan thread) and starts one progress thread (2 MiB stack),
// joined before it returns; the read's own helper threads are the reader's
// (ntfs_scan.hpp). The state's locks are taken as a scan takes them
// (app_state.hpp).
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/ntfs/ntfs_scan.hpp"
#include "core/scan/scan_events.hpp"

namespace quillmoor {

struct VolumeScanRequest {
  // The image file or volume to read (open_volume_source).
  NativePath volume;
  // The folder to scan, as a path inside the volume ("": its root).
  std::string root_inside;
  // The path the held result is known by: what views and exports name the
  // tree's root with.
  NativePath root_path;
  // The tree's paths name nothing on this machine (an image file, a volume
  // not mounted here): nothing may be acted on through them.
  bool imported = true;
  // Read only this far into a damaged or hostile volume.
  std::uint64_t max_records = ntfs::ScanOptions{}.max_records;
};

struct VolumeScanSummary {
  ScanDone done;  // method ntfs; `cancelled` when another scan superseded it
  ntfs::ScanStats stats;
};

// Cancels the current scan, makes a fresh control current and reads the
// volume. A cancelled read returns its summary with `cancelled` set and
// stores nothing. A volume that cannot be opened or read is its error
// ("NOT_FOUND", "ACCESS_DENIED", "NOT_A_FILE", "NOT_NTFS: ...",
// "READ_FAILED: ...", "NOT_FOUND" for a root that is no folder on it,
// "OUT_OF_MEMORY"), and the held result stays as it was. Progress goes to
// `events`; the summary is returned, not sent.
Fallible<VolumeScanSummary> run_volume_scan(const VolumeScanRequest& request, const std::shared_ptr<AppState>& state,
                                            const std::shared_ptr<ScanEvents>& events, std::uint32_t scan = 0);

}  // namespace quillmoor

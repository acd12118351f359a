#pragma once
// Opening a scan file as if it were a scan: it supersedes any running scan,
// reports progress with the same counters and ends with the same summary,
// and its tree becomes the held result (marked imported).
//
// Threads: `run_scan_file_import` runs on the caller's thread (a blocking
// worker of the command runtime) and starts one progress thread (2 MiB
// stack) for the read, joined before it returns. The state's locks are
// taken as a scan takes them (app_state.hpp).
#include <cstdint>
#include <functional>
#include <memory>

#include "core/base/command_error.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/byte_stream.hpp"
#include "core/scan/scan_file_export.hpp"
#include "core/scan/scan_file_import.hpp"
#include "core/scan/scan_events.hpp"

namespace quillmoor {

// Cancels the current scan, makes a fresh control current and reads `file`.
// Returns the summary a scan of the file's tree would end with (its path
// the file's top folder); `cancelled` when another scan superseded it, and
// then nothing is stored. A file that cannot be opened or read as a scan
// file is its error ("NOT_FOUND", "ACCESS_DENIED", "BAD_SCAN_FILE: ...")
// and the held result stays as it was ("NOT_A_FILE" for a folder, pipe or
// device; "BAD_SCAN_FILE: ..." too for a file beyond `budget`; "OUT_OF_MEMORY"
// when the rest of the run cannot get memory). Progress goes to `events`;
// the summary is returned, not sent.
Fallible<ScanDone> run_scan_file_import(const NativePath& file, const std::shared_ptr<AppState>& state,
                                        const std::shared_ptr<ScanEvents>& events, std::uint32_t scan = 0,
                                        const ImportBudget& budget = {});

// The same, reading the scan file from `raw` as stored (standard input, say).
Fallible<ScanDone> run_scan_file_import(std::unique_ptr<ByteSource> raw, const std::shared_ptr<AppState>& state,
                                        const std::shared_ptr<ScanEvents>& events, std::uint32_t scan = 0,
                                        const ImportBudget& budget = {});

// Writes the held result to `sink` as a scan file and finishes the sink,
// holding the state's result lock meanwhile (on the caller's thread).
// "NOT_SCANNED" when nothing is held; a failed write is its error, and
// running out of memory is "OUT_OF_MEMORY"; the sink is then left
// unfinished, for its owner to drop. The held result never changes.
MaybeError run_scan_file_export(AppState& state, const ScanFileMetadata& metadata, ByteSink& sink);

}  // namespace quillmoor

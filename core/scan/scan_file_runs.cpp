/*
 * Turns a scan file into the held result, and writes the held result back out as one. Both import
 * overloads wrap their reader in a callable for the same guarded run, which makes a fresh control
 * current, reads while a second thread reports progress, and stores the tree only after a read
 * that succeeded and was not cancelled. The reader, the progress thread and the summary share that
 * one control.
 */
#include "core/scan/scan_file_runs.hpp"

#include <chrono>
#include <exception>
#include <new>
#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/sized_thread.hpp"
#include "core/scan/scan_file_import.hpp"
#include "core/scan/scan_runs.hpp"

namespace quillmoor {
namespace {

using ReadStep = std::function<Fallible<ImportedScan>(ScanControl&)>;

Fallible<ScanDone> run_import_unguarded(const ReadStep& read, const std::shared_ptr<AppState>& state,
                                        const std::shared_ptr<ScanEvents>& events, std::uint32_t scan) {
  const auto started = std::chrono::steady_clock::now();
  auto control = std::make_shared<ScanControl>();
  state->replace_current_scan(control);

  // Declared outside the block below, since the progress thread holds references to it and to
  // `control` until it is joined.
  ScanFinished finished;
  // A placeholder that the read's outcome replaces.
  Fallible<ImportedScan> imported = CommandError{error_code::CANCELLED};
  {
    SizedThread progress(SCAN_THREAD_STACK, [&] { report_progress(*events, finished, *control, scan); });
    imported = read(*control);
    // Set before the join, so that the thread is told the read is over before this one waits for
    // it.
    finished.set();
    progress.join();
  }

  const auto elapsed = std::chrono::steady_clock::now() - started;
  ScanDone done;
  // Whole milliseconds, rounded down: 1999.9 ms gives 1999.
  done.ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  done.scan = scan;
  done.files = control->files.load(std::memory_order_relaxed);
  done.dirs = control->dirs.load(std::memory_order_relaxed);
  done.unreadable = control->unreadable.load(std::memory_order_relaxed);
  // Tested before the error, so a cancelled read ends as a summary with the counts reached so far,
  // not as a "CANCELLED" error; a tree read to its end is dropped too.
  if (control->is_cancelled()) {
    done.cancelled = true;
    return done;
  }
  if (auto* err = std::get_if<CommandError>(&imported)) return std::move(*err);
  ImportedScan& result = std::get<ImportedScan>(imported);
  // The path is copied and the sizes are read here because the store below moves both the path and
  // the tree away.
  done.path = result.root_path;
  done.size = result.tree.root().size();
  done.disk_size = result.tree.root().disk_size();
  done.files = result.files;
  done.dirs = result.dirs;
  done.unreadable = result.unreadable;
  state->store_result(ScanResult{std::move(result.root_path), std::move(result.tree), true});
  return done;
}

// The read itself throws nothing (import_scan_file); this keeps the rest
// (the progress thread, the summary, storing the tree) from throwing past
// the command either. The held result is then what it was.
Fallible<ScanDone> run_import(const ReadStep& read, const std::shared_ptr<AppState>& state,
                              const std::shared_ptr<ScanEvents>& events, std::uint32_t scan) noexcept {
  try {
    return run_import_unguarded(read, state, events, scan);
  } catch (const std::bad_alloc&) {
    return CommandError{error_code::OUT_OF_MEMORY};
  } catch (const std::exception& e) {
    return CommandError{std::string(error_code::BAD_SCAN_FILE) + " the import failed (" + e.what() + ")"};
  }
}

}  // namespace

MaybeError run_scan_file_export(AppState& state, const ScanFileMetadata& metadata, ByteSink& sink) {
  try {
    return state.with_last_result([&](std::optional<ScanResult>& result) -> MaybeError {
      if (!result) return CommandError{error_code::NOT_SCANNED};
      // An export error returns before finish(), which is what leaves the sink unfinished.
      if (auto err = export_scan_file(result->tree, result->root_path.bytes(), metadata, sink)) return err;
      return sink.finish();
    });
  } catch (const std::bad_alloc&) {
    return CommandError{error_code::OUT_OF_MEMORY};
  }
}

Fallible<ScanDone> run_scan_file_import(const NativePath& file, const std::shared_ptr<AppState>& state,
                                        const std::shared_ptr<ScanEvents>& events, std::uint32_t scan,
                                        const ImportBudget& budget) {
  return run_import([&](ScanControl& control) { return import_scan_file(file, control, budget); }, state, events, scan);
}

Fallible<ScanDone> run_scan_file_import(std::unique_ptr<ByteSource> raw, const std::shared_ptr<AppState>& state,
                                        const std::shared_ptr<ScanEvents>& events, std::uint32_t scan,
                                        const ImportBudget& budget) {
  // `raw` is captured by reference because std::function needs a copyable callable, which a
  // captured unique_ptr would prevent. The step gives `raw` away, so it can run only once.
  return run_import([&](ScanControl& control) { return import_raw_scan_file(std::move(raw), control, budget); }, state,
                    events, scan);
}

}  // namespace quillmoor

#include "core/scan/ntfs/volume_scan_runs.hpp"

#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "core/base/error_codes.hpp"
#include "core/base/sized_thread.hpp"
#include "core/scan/ntfs/volume_source.hpp"
#include "core/scan/scan_runs.hpp"

namespace quillmoor {
namespace {

Fallible<VolumeScanSummary> run_unguarded(const VolumeScanRequest& request, const std::shared_ptr<AppState>& state,
                                          const std::shared_ptr<ScanEvents>& events, std::uint32_t scan) {
  const auto started = std::chrono::steady_clock::now();
  auto control = std::make_shared<ScanControl>();
  state->replace_current_scan(control);

  // Opened after the control is current, so a volume that cannot be opened
  // still ends the scan it superseded, as any new scan does.
  auto opened = ntfs::open_volume_source(request.volume);
  if (auto* err = std::get_if<CommandError>(&opened)) return std::move(*err);
  auto& source = *std::get<std::unique_ptr<ntfs::VolumeSource>>(opened);

  ntfs::ScanOptions options;
  options.root = request.root_inside;
  options.max_records = request.max_records;

  ScanFinished finished;
  Fallible<ntfs::VolumeScan> read = CommandError{error_code::CANCELLED};
  {
    SizedThread progress(SCAN_THREAD_STACK, [&] { report_progress(*events, finished, *control, scan); });
    read = ntfs::scan_volume(source, *control, options);
    finished.set();
    progress.join();
  }

  const auto elapsed = std::chrono::steady_clock::now() - started;
  VolumeScanSummary summary;
  ScanDone& done = summary.done;
  done.method = ScanMethod::ntfs;
  done.ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  done.scan = scan;
  done.files = control->files.load(std::memory_order_relaxed);
  done.dirs = control->dirs.load(std::memory_order_relaxed);
  if (control->is_cancelled()) {
    done.cancelled = true;
    return summary;
  }
  if (auto* err = std::get_if<CommandError>(&read)) return std::move(*err);
  ntfs::VolumeScan& volume = std::get<ntfs::VolumeScan>(read);
  done.path = request.root_path;
  done.size = volume.tree.root().size();
  done.disk_size = volume.tree.root().disk_size();
  done.files = volume.files;
  done.dirs = volume.dirs;
  summary.stats = volume.stats;
  state->store_result(ScanResult{request.root_path, std::move(volume.tree), request.imported});
  return summary;
}

}  // namespace

// The read throws nothing (scan_volume); this keeps the rest (the progress
// thread, the summary, storing the tree) from throwing past the command
// either. The held result is then what it was.
Fallible<VolumeScanSummary> run_volume_scan(const VolumeScanRequest& request, const std::shared_ptr<AppState>& state,
                                            const std::shared_ptr<ScanEvents>& events, std::uint32_t scan) {
  try {
    return run_unguarded(request, state, events, scan);
  } catch (const std::bad_alloc&) {
    return CommandError{error_code::OUT_OF_MEMORY};
  } catch (const std::exception& e) {
    return CommandError{std::string(error_code::READ_FAILED) + " the read failed (" + e.what() + ")"};
  }
}

}  // namespace quillmoor

#include "core/scan/scan_runs.hpp"

#include <new>
#include <optional>

#include "core/base/error_codes.hpp"
#include "core/base/sized_thread.hpp"
#include "core/scan/ntfs/mft_first_scan.hpp"
#include "core/scan/walker.hpp"

namespace quillmoor {

void ScanFinished::set() {
  {
    std::lock_guard lock(mutex_);
    flag_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

bool ScanFinished::wait_for(std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, interval, [&] { return flag_.load(std::memory_order_acquire); });
}

ScanProgress read_progress(const ScanControl& control, std::uint32_t scan) {
  return ScanProgress{control.files.load(std::memory_order_relaxed), control.dirs.load(std::memory_order_relaxed),
                      control.bytes.load(std::memory_order_relaxed), scan};
}

namespace {

ScanDone summary(const NativePath& path, const ScanNode& root, const ScanControl& control, std::uint64_t ms,
                 bool cancelled, std::uint32_t scan) {
  ScanDone done;
  done.path = path;
  done.size = root.size();
  done.disk_size = root.disk_size();
  done.files = control.files.load(std::memory_order_relaxed);
  done.dirs = control.dirs.load(std::memory_order_relaxed);
  done.ms = ms;
  done.cancelled = cancelled;
  done.unreadable = control.unreadable.load(std::memory_order_relaxed);
  done.disk_estimated = control.disk_estimated.load(std::memory_order_relaxed);
  done.placeholders = control.placeholders.load(std::memory_order_relaxed);
  done.scan = scan;
  return done;
}

}  // namespace

void report_progress(ScanEvents& events, ScanFinished& finished, const ScanControl& control, std::uint32_t scan,
                     std::chrono::milliseconds interval) {
  if (finished.is_set()) return;
  for (;;) {
    events.progress(read_progress(control, scan));
    // Woken early when the walk ends, so the summary is not held back by a
    // sleeping reporter.
    if (finished.wait_for(interval)) return;
  }
}

void run_scan(NativePath path, std::shared_ptr<ScanControl> control, std::shared_ptr<AppState> state,
              std::shared_ptr<ScanEvents> events, std::uint32_t scan) {
  const auto started = std::chrono::steady_clock::now();
  path = NativePath(scan_root(path.bytes()));

  ScanFinished finished;
  // Without a progress thread the scan still runs; it just reports no
  // progress until its summary.
  SizedThread progress(SCAN_THREAD_STACK, [&] { report_progress(*events, finished, *control, scan); });

  std::optional<ScanTree> tree;
  ScanMethod method = ScanMethod::walk;
  bool out_of_memory = false;
  try {
    // On a local NTFS volume an elevated process reads the MFT instead of
    // walking; anywhere else, and on any failure of that read, the walk.
    ntfs::MethodTree scanned = ntfs::scan_mft_first(path, *control);
    tree = std::move(scanned.tree);
    method = scanned.method;
    // Native like every name in the tree; views make it readable.
    tree->rename_root(path.bytes());
  } catch (const std::bad_alloc&) {
    // A scan too big for the memory there is ends without a result rather
    // than taking the program down; the result held before stays.
    tree.reset();
    out_of_memory = true;
  }

  finished.set();
  progress.join();

  const bool cancelled = out_of_memory || control->is_cancelled();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();  // steady: never negative

  ScanDone done = summary(path, tree ? tree->root() : ScanNode(), *control, static_cast<std::uint64_t>(ms), cancelled,
                          scan);
  if (out_of_memory) done.error = error_code::OUT_OF_MEMORY;
  done.method = method;

  if (!cancelled) {
    // Stored before the summary leaves, so a view asked for on its receipt
    // always finds this tree.
    try {
      state->store_result(ScanResult{path, std::move(*tree)});
    } catch (const std::bad_alloc&) {
      done.cancelled = true;
      done.error = error_code::OUT_OF_MEMORY;
    }
  }
  events->done(done);
}

void start_scan(const std::shared_ptr<AppState>& state, const std::shared_ptr<ScanEvents>& events, NativePath path,
                std::uint32_t scan) {
  auto control = std::make_shared<ScanControl>();
  state->replace_current_scan(control);
  bool started = start_detached_thread(SCAN_THREAD_STACK, [path, control, state, events, scan]() mutable {
    run_scan(std::move(path), std::move(control), std::move(state), std::move(events), scan);
  });
  if (!started) {
    // Every scan ends with one summary; one that never ran ends cancelled so
    // the page leaves its scan screen.
    control->cancel();
    events->done(summary(path, ScanNode(), *control, 0, true, scan));
  }
}

void cancel_scan(AppState& state) { state.cancel_current_scan(); }

}  // namespace quillmoor

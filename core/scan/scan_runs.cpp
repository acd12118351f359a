#include "core/scan/scan_runs.hpp"

#include "core/base/sized_thread.hpp"
#include "core/base/native_text.hpp"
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

Json scan_progress_payload(const ScanControl& control, std::uint32_t scan) {
  Json payload = Json::object();
  payload["files"] = control.files.load(std::memory_order_relaxed);
  payload["dirs"] = control.dirs.load(std::memory_order_relaxed);
  payload["bytes"] = control.bytes.load(std::memory_order_relaxed);
  payload["scan"] = scan;
  return payload;
}

namespace {

// The page's keys first and in their order; "unreadable" and "scan" are
// later additions and stay at the end.
Json scan_done_payload(const NativePath& path, std::uint64_t size, const ScanControl& control, std::uint64_t ms,
                       bool cancelled, std::uint32_t scan) {
  Json done = Json::object();
  done["path"] = to_wire(path.bytes());
  done["size"] = size;
  done["files"] = control.files.load(std::memory_order_relaxed);
  done["dirs"] = control.dirs.load(std::memory_order_relaxed);
  done["ms"] = ms;
  done["cancelled"] = cancelled;
  done["unreadable"] = control.unreadable.load(std::memory_order_relaxed);
  done["scan"] = scan;
  return done;
}

}  // namespace

void report_progress(AppHandle& app, ScanFinished& finished, const ScanControl& control, std::uint32_t scan,
                     std::chrono::milliseconds interval) {
  if (finished.is_set()) return;
  for (;;) {
    app.emit("scan:progress", scan_progress_payload(control, scan));
    // Woken early when the walk ends, so "scan:done" is not held back by a
    // sleeping reporter.
    if (finished.wait_for(interval)) return;
  }
}

void run_scan(NativePath path, std::shared_ptr<ScanControl> control, std::shared_ptr<AppState> state,
              std::shared_ptr<AppHandle> app, std::uint32_t scan) {
  const auto started = std::chrono::steady_clock::now();
  path = NativePath(scan_root(path.bytes()));

  ScanFinished finished;
  // Without a progress thread the scan still runs; it just reports no
  // progress until its "scan:done".
  SizedThread progress(SCAN_THREAD_STACK, [&] { report_progress(*app, finished, *control, scan); });

  ScanTree tree = walk_directory(path.bytes(), *control);
  // Native like every name in the tree; views make it readable.
  tree.rename_root(path.bytes());

  finished.set();
  progress.join();

  const bool cancelled = control->is_cancelled();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();  // steady: never negative

  Json done = scan_done_payload(path, tree.root().size(), *control, static_cast<std::uint64_t>(ms), cancelled, scan);

  if (!cancelled) {
    // Stored before "scan:done" leaves, so a view asked for on its receipt
    // always finds this tree.
    state->store_result(ScanResult{path, std::move(tree)});
  }
  app->emit("scan:done", done);
}

void start_scan(const std::shared_ptr<AppState>& state, const std::shared_ptr<AppHandle>& app, NativePath path,
                std::uint32_t scan) {
  auto control = std::make_shared<ScanControl>();
  state->replace_current_scan(control);
  bool started = start_detached_thread(SCAN_THREAD_STACK, [path, control, state, app, scan]() mutable {
    run_scan(std::move(path), std::move(control), std::move(state), std::move(app), scan);
  });
  if (!started) {
    // Every scan ends with one "scan:done"; one that never ran ends cancelled
    // so the page leaves its scan screen.
    control->cancel();
    Json done = scan_done_payload(path, 0, *control, 0, true, scan);
    app->emit("scan:done", done);
  }
}

void cancel_scan(AppState& state) { state.cancel_current_scan(); }

}  // namespace quillmoor

#include "core/scan/scan_runs.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/base/native_text.hpp"
#include "core/scan/tests/test_tree.hpp"

namespace quillmoor {
namespace {

using testing::TempTree;

// Records every event; lets a test wait for a number of summaries and
// checks, at the moment each summary is sent, what the state holds.
class RecordingEvents : public ScanEvents {
 public:
  struct Event {
    std::string name;  // "progress" or "done"
    ScanProgress counters;
    ScanDone summary;
    bool result_held_at_emit = false;
    std::string result_path_at_emit;
    std::uint32_t scan() const { return name == "done" ? summary.scan : counters.scan; }
  };

  void progress(const ScanProgress& counters) noexcept override {
    Event e;
    e.name = "progress";
    e.counters = counters;
    record(std::move(e));
  }
  void done(const ScanDone& summary) noexcept override {
    Event e;
    e.name = "done";
    e.summary = summary;
    if (auto s = state.lock()) {
      s->with_last_result([&](std::optional<ScanResult>& r) {
        e.result_held_at_emit = r.has_value();
        if (r) e.result_path_at_emit = r->root_path.bytes();
      });
    }
    record(std::move(e));
  }

  std::vector<Event> wait_for_done(std::size_t count) {
    std::unique_lock lock(mutex_);
    bool ok = changed_.wait_for(lock, std::chrono::seconds(60), [&] { return dones_locked() >= count; });
    EXPECT_TRUE(ok) << "timed out waiting for the summary";
    return events_;
  }

  // Waits until at least `count` events of any kind have arrived.
  void wait_for_events(std::size_t count) {
    std::unique_lock lock(mutex_);
    bool ok = changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_.size() >= count; });
    EXPECT_TRUE(ok) << "timed out waiting for events";
  }

  std::weak_ptr<AppState> state;

 private:
  void record(Event e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    changed_.notify_all();
  }
  std::size_t dones_locked() const {
    std::size_t n = 0;
    for (const auto& e : events_) n += e.name == "done";
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

struct Harness {
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<RecordingEvents> app = std::make_shared<RecordingEvents>();
  Harness() { app->state = state; }
};

std::optional<std::string> held_path(AppState& state) {
  return state.with_last_result([](std::optional<ScanResult>& r) -> std::optional<std::string> {
    if (!r) return std::nullopt;
    return r->root_path.bytes();
  });
}

TEST(ScanRuns, EmptyFolderEndsWithOneDoneAndFewProgressEvents) {
  TempTree t;
  Harness h;
  start_scan(h.state, h.app, NativePath(t.path()), 41);
  auto events = h.app->wait_for_done(1);
  ASSERT_FALSE(events.empty());
  const auto& done = events.back();
  EXPECT_EQ(done.name, "done");
  // One progress event at the start and one per 90 ms interval after it: a
  // walk that ends within the first interval sends at most one. (Under a
  // sanitizer the pool's first start alone can take longer than that.)
  const auto ms = done.summary.ms;
  EXPECT_LE(events.size() - 1, 1 + ms / 90);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "progress");
    EXPECT_EQ(events[i].counters.scan, 41u);
  }
  EXPECT_EQ(done.summary.scan, 41u);
  EXPECT_EQ(done.summary.path.bytes(), t.path());
  EXPECT_EQ(done.summary.size, 0u);
  EXPECT_EQ(done.summary.files, 0u);
  EXPECT_EQ(done.summary.dirs, 1u);
  EXPECT_FALSE(done.summary.cancelled);
}

TEST(ScanRuns, ResultIsStoredBeforeDoneAndNamedAfterTheFullPath) {
  TempTree t;
  t.file("Data/a", 10);
  t.file("Data/b/c", 32);
  for (const std::string& path : {t.at("Data"), t.at("Data") + "/"}) {
    Harness h;
    start_scan(h.state, h.app, NativePath(path));
    auto events = h.app->wait_for_done(1);
    const auto& done = events.back();
    EXPECT_TRUE(done.result_held_at_emit);
    EXPECT_EQ(done.result_path_at_emit, path);
    EXPECT_EQ(done.summary.size, 42u);
    EXPECT_EQ(done.summary.files, 2u);
    h.state->with_last_result([&](std::optional<ScanResult>& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->root().name(), path);  // the full text, trailing separator and all
      EXPECT_EQ(r->root().size(), 42u);
    });
  }
}

TEST(ScanRuns, ARootThatIsNoTextIsReportedAndHeldAsItIs) {
  TempTree t;
  t.file("caf\xe9/x", 7);  // Latin-1 bytes, not UTF-8
  const std::string native = t.at("caf\xe9");
  Harness h;
  start_scan(h.state, h.app, NativePath(native));
  const auto done = h.app->wait_for_done(1).back().summary;
  EXPECT_EQ(done.path.bytes(), native);
  EXPECT_EQ(done.size, 7u);
  EXPECT_EQ(held_path(*h.state), native);
  h.state->with_last_result([&](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().name(), native); });
}

TEST(ScanRuns, UnlistablePathCompletesWithAnEmptyRoot) {
  Harness h;
  start_scan(h.state, h.app, NativePath("/nonexistent/quillmoor/path"));
  auto done = h.app->wait_for_done(1).back().summary;
  EXPECT_EQ(done.size, 0u);
  EXPECT_EQ(done.files, 0u);
  EXPECT_EQ(done.dirs, 0u);
  EXPECT_FALSE(done.cancelled);
  EXPECT_EQ(held_path(*h.state), "/nonexistent/quillmoor/path");
}

TEST(ScanRuns, CancelBeforeAnyScanDoesNothing) {
  Harness h;
  cancel_scan(*h.state);
  EXPECT_EQ(h.state->current_scan(), nullptr);
  EXPECT_FALSE(held_path(*h.state));
}

TEST(ScanRuns, CancelledScanKeepsThePreviousResult) {
  TempTree t;
  t.file("first/f", 5);
  t.file("second/f", 6);
  Harness h;
  start_scan(h.state, h.app, NativePath(t.at("first")));
  h.app->wait_for_done(1);

  // A control cancelled before the walk: deterministic "cancelled" outcome.
  auto control = std::make_shared<ScanControl>();
  h.state->replace_current_scan(control);
  control->cancel();
  run_scan(NativePath(t.at("second")), control, h.state, h.app);
  auto events = h.app->wait_for_done(2);
  const auto& done = events.back().summary;
  EXPECT_TRUE(done.cancelled);
  EXPECT_EQ(done.path.bytes(), t.at("second"));
  EXPECT_EQ(held_path(*h.state), t.at("first"));
}

TEST(ScanRuns, CancelDuringAScanEndsItWithItsOwnDone) {
  TempTree t;
  for (int i = 0; i < 400; ++i) t.file("big/d" + std::to_string(i) + "/s/f", 1);
  Harness h;
  start_scan(h.state, h.app, NativePath(t.at("big")));
  cancel_scan(*h.state);
  auto events = h.app->wait_for_done(1);
  const auto& done = events.back().summary;
  // The walk may win the race on a fast machine; either way the outcome must
  // be consistent with the flag it reports.
  if (done.cancelled) {
    EXPECT_FALSE(held_path(*h.state));
  } else {
    EXPECT_EQ(held_path(*h.state), t.at("big"));
  }
  EXPECT_EQ(done.size, done.files);  // one byte per file
}

TEST(ScanRuns, NewScanSupersedesTheRunningOne) {
  TempTree t;
  for (int i = 0; i < 400; ++i) t.file("old/d" + std::to_string(i) + "/s/f", 1);
  t.file("new/f", 3);
  Harness h;
  start_scan(h.state, h.app, NativePath(t.at("old")));
  auto first = h.state->current_scan();
  start_scan(h.state, h.app, NativePath(t.at("new")));
  EXPECT_TRUE(first->is_cancelled());
  auto events = h.app->wait_for_done(2);
  int dones_for_new = 0;
  int dones_for_old = 0;
  for (const auto& e : events) {
    if (e.name != "done") continue;
    if (e.summary.path.bytes() == t.at("new")) {
      ++dones_for_new;
      EXPECT_FALSE(e.summary.cancelled);
    } else {
      ++dones_for_old;
    }
  }
  EXPECT_EQ(dones_for_new, 1);
  EXPECT_EQ(dones_for_old, 1);
  EXPECT_EQ(held_path(*h.state), t.at("new"));
}

TEST(ScanRuns, OverlappingScansOfOneFolderCarryTheirOwnNumbers) {
  // Same folder twice: only the number tells the two scans' events apart.
  TempTree t;
  for (int i = 0; i < 400; ++i) t.file("same/d" + std::to_string(i) + "/s/f", 1);
  Harness h;
  start_scan(h.state, h.app, NativePath(t.at("same")), 1);
  start_scan(h.state, h.app, NativePath(t.at("same")), 4294967295u);
  auto events = h.app->wait_for_done(2);
  std::map<std::uint32_t, int> dones;
  for (const auto& e : events) {
    const auto scan = e.scan();
    ASSERT_TRUE(scan == 1 || scan == 4294967295u) << e.name << " of scan " << scan;
    // No event of a scan follows that scan's own done.
    EXPECT_EQ(dones[scan], 0) << e.name << " after the done of scan " << scan;
    if (e.name == "done") {
      ++dones[scan];
      if (scan == 4294967295u) {
        EXPECT_FALSE(e.summary.cancelled);
      }
    }
  }
  EXPECT_EQ(dones[1], 1);
  EXPECT_EQ(dones[4294967295u], 1);
}

TEST(ScanRuns, ProgressStopsBeforeDoneAndRepeats) {
  // A reporter left running against a control that never finishes: it sends
  // at once and then on every interval, and stops when told.
  Harness h;
  ScanControl control;
  control.files = 3;
  control.dirs = 2;
  control.bytes = 1;
  ScanFinished finished;
  std::thread reporter([&] { report_progress(*h.app, finished, control, 5, std::chrono::milliseconds(5)); });
  h.app->wait_for_events(3);  // the first at once, then one per interval
  finished.set();
  reporter.join();
  h.app->done(ScanDone{});
  auto events = h.app->wait_for_done(1);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().counters, (ScanProgress{3, 2, 1, 5}));
  EXPECT_EQ(events.back().name, "done");

  // Finished before it starts: nothing at all.
  Harness quiet;
  report_progress(*quiet.app, finished, control, 0);
  quiet.app->done(ScanDone{});
  EXPECT_EQ(quiet.app->wait_for_done(1).size(), 1u);
}

}  // namespace
}  // namespace quillmoor

/*
 * Tests how the dispatcher takes a call from a name and JSON arguments to its reply. Event-loop
 * commands answer on the calling thread before dispatch returns, async ones from a worker, and an
 * unknown name, a throwing handler or a thread that cannot start becomes an error outcome.
 * ReplyBox hands the outcome and the answering thread's id to the test through a future. A scan
 * goes on after start_scan has answered, so the last test waits for its "scan:done" event.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "commands/argument_decoding.hpp"
#include "commands/async_runtime.hpp"
#include "core/scan/app_state.hpp"

namespace quillmoor {
namespace {

class CountingApp : public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) noexcept override {
    if (event != "scan:done") return;
    {
      std::lock_guard lock(mutex);
      done_scans.push_back(payload["scan"]);
    }
    // Raised only after the entry is stored, so a test that reads 2 here finds both entries in
    // done_scans.
    ++dones;
  }
  void request_exit(int) noexcept override {}
  std::atomic<int> dones{0};
  std::mutex mutex;
  std::vector<Json> done_scans;  // the "scan" of every "scan:done", in order
};

// Without an argument each call makes a fresh app and state, so tests share nothing through the
// context.
CommandContext context(std::shared_ptr<CountingApp> app = std::make_shared<CountingApp>()) {
  return {std::make_shared<AppState>(), std::move(app), {}};
}

// Collects one reply and the thread it came from.
struct ReplyBox {
  // Must stay declared before `future`: members are initialized in declaration order, and `future`
  // is taken from this promise.
  std::promise<std::pair<CommandOutcome, std::thread::id>> promise;
  std::future<std::pair<CommandOutcome, std::thread::id>> future = promise.get_future();
  CommandReply reply() {
    // The callback keeps a pointer to this box, so the box must stay in place until the reply has
    // come. It takes one reply only: a second set_value would throw.
    return [this](CommandOutcome o) { promise.set_value({std::move(o), std::this_thread::get_id()}); };
  }
};

TEST(CommandDispatcher, UnknownNameIsRefusedWithoutRunningAnything) {
  CommandDispatcher d(make_command_table(), context(), std::make_shared<AsyncRuntime>());
  ReplyBox box;
  d.dispatch("format_disk", Json::object(), box.reply());
  auto [outcome, thread] = box.future.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().text.find("format_disk"), std::string::npos);
}

TEST(CommandDispatcher, EventLoopCommandsAnswerInlineAndAsyncOnesFromAWorker) {
  CommandTable table;
  std::promise<void> release;
  // Shared because a plain std::future cannot be copied into the handler's capture.
  auto released = release.get_future().share();
  table.add({"sync", CommandThread::event_loop,
             [](const CommandContext&, const Json&) -> CommandOutcome { return Json(1); }});
  table.add(
      {"slow", CommandThread::async_runtime, [released](const CommandContext&, const Json& args) -> CommandOutcome {
         // Holds the worker until the test releases it. Were this handler run on the calling
         // thread, dispatch would hang here, as the release comes later in that same thread.
         released.wait();
         auto p = decode_string(args, "path", "slow");
         if (auto* e = std::get_if<CommandError>(&p)) return *e;
         return CommandError{"BUSY"};
       }});
  table.add({"throws", CommandThread::async_runtime,
             [](const CommandContext&, const Json&) -> CommandOutcome { throw std::runtime_error("boom"); }});
  CommandDispatcher d(std::move(table), context(), std::make_shared<AsyncRuntime>());

  ReplyBox slow;
  d.dispatch("slow", Json{{"path", "/x"}}, slow.reply());
  // The slow call has not answered, yet the loop is free for the next call.
  ReplyBox sync;
  d.dispatch("sync", Json::object(), sync.reply());
  // A zero wait only looks: the answer must already be there when dispatch returns.
  ASSERT_EQ(sync.future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  // Cannot fail by bad timing, because the handler stays blocked until the release below, however
  // slow the machine is.
  EXPECT_EQ(slow.future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  release.set_value();
  auto [slow_outcome, slow_thread] = slow.future.get();
  EXPECT_NE(slow_thread, std::this_thread::get_id());
  ASSERT_FALSE(slow_outcome.ok());
  EXPECT_EQ(slow_outcome.error().text, "BUSY");  // bare code, nothing added
  auto [sync_outcome, sync_thread] = sync.future.get();
  EXPECT_EQ(sync_thread, std::this_thread::get_id());
  EXPECT_EQ(sync_outcome.value(), Json(1));

  ReplyBox thrown;
  d.dispatch("throws", Json::object(), thrown.reply());
  auto [thrown_outcome, thrown_thread] = thrown.future.get();
  ASSERT_FALSE(thrown_outcome.ok());
  EXPECT_NE(thrown_outcome.error().text.find("boom"), std::string::npos);
}

TEST(CommandDispatcher, AWorkerThatCannotStartIsAnErrorAnswerNotAnException) {
  CommandTable table;
  std::atomic<bool> ran{false};
  table.add({"slow", CommandThread::async_runtime, [&ran](const CommandContext&, const Json&) -> CommandOutcome {
               ran = true;
               return Json(nullptr);
             }});
  // Stands in for the function that starts threads and throws the error std::thread itself throws
  // when the system has none left.
  auto no_threads = std::make_shared<AsyncRuntime>([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  CommandDispatcher d(std::move(table), context(), no_threads);
  ReplyBox box;
  ASSERT_NO_THROW(d.dispatch("slow", Json::object(), box.reply()));
  // With no worker to answer, the reply must have come from within dispatch.
  ASSERT_EQ(box.future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto [outcome, thread] = box.future.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().text, "command slow failed: no worker thread could be started");
  EXPECT_FALSE(ran.load());
}

TEST(CommandDispatcher, ScanCommandsDecodeAndIgnoreExtraKeys) {
  auto app = std::make_shared<CountingApp>();
  CommandDispatcher d(make_command_table(), context(app), std::make_shared<AsyncRuntime>());
  struct Case {
    const char* name;
    Json args;
    bool ok;
  };
#ifdef _WIN32
  const std::string missing = "C:\\nonexistent\\q";
#else
  const std::string missing = "/nonexistent/q";
#endif
  for (const Case& c : {
           // `ok` means the call was accepted, not that the folder exists: a missing path still
           // starts a scan. cancel_scan ignores even mistyped keys, and start_scan ignores
           // "depth", but "scan", though optional, must be a whole number in 32 bits when given.
           Case{"cancel_scan", Json::object(), true},
           Case{"cancel_scan", Json{{"path", 1}, {"depth", -1}}, true},
           Case{"start_scan", Json::object(), false},
           Case{"start_scan", Json{{"path", 5}}, false},
           Case{"start_scan", Json{{"path", missing}, {"depth", "x"}}, true},
           Case{"start_scan", Json{{"path", missing}, {"scan", 4294967295u}}, true},
           Case{"start_scan", Json{{"path", missing}, {"scan", -1}}, false},
           Case{"start_scan", Json{{"path", missing}, {"scan", "7"}}, false},
       }) {
    ReplyBox box;
    d.dispatch(c.name, c.args, box.reply());
    auto [outcome, thread] = box.future.get();
    EXPECT_EQ(outcome.ok(), c.ok) << c.name << " " << c.args.dump();
    if (outcome.ok()) {
      // Success carries no data; the end of the scan is reported by event instead.
      EXPECT_TRUE(outcome.value().is_null());
    }
  }
  // Let the two scans that started end before the process does; each done
  // carries the number its call gave (none given: 0).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Two rows start a scan, the ones with a good path and no bad "scan". The deadline turns a lost
  // event into a failed assertion below instead of an endless loop.
  while (app->dones.load() < 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(app->dones.load(), 2);
  std::lock_guard lock(app->mutex);
  std::vector<Json> scans = app->done_scans;
  // The scans may end in either order, so the numbers are sorted before the comparison.
  std::sort(scans.begin(), scans.end());
  EXPECT_EQ(scans, (std::vector<Json>{0, 4294967295u}));
}

}  // namespace
}  // namespace quillmoor

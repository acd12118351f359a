#include "core/scan/scan_file_runs.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/unique_fd.hpp"
#endif

#include <functional>
#include <future>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "core/scan/tests/test_tree.hpp"

namespace quillmoor {
namespace {

class NoEvents : public ScanEvents {
 public:
  void progress(const ScanProgress&) noexcept override {}
  void done(const ScanDone&) noexcept override {}
};

#ifndef _WIN32
// The reading end of a pipe the test writes into, so the read waits for it.
class PipeSource : public ByteSource {
 public:
  explicit PipeSource(UniqueFd fd) : fd_(std::move(fd)) {}
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    const ssize_t n = ::read(fd_.get(), buffer, capacity);
    if (n < 0) return CommandError{"reading failed"};
    return static_cast<std::size_t>(n);
  }

 private:
  UniqueFd fd_;
};
#endif

// A scan started while a file is being read supersedes the read: it ends
// cancelled and stores nothing, and the result held before stays.
TEST(ScanFileRuns, ASupersededReadEndsCancelledAndStoresNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "fed through a pipe, which only the Linux test makes";
#else
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // Owned, so a failed check below still ends the read instead of leaving it
  // waiting on the pipe forever.
  UniqueFd writer(ends[1]);
  auto source = std::make_unique<PipeSource>(UniqueFd(ends[0]));
  auto state = std::make_shared<AppState>();
  state->store_result(ScanResult{NativePath("/before"), ScanTree(), false});

  auto reading = std::async(std::launch::async, [&] {
    return run_scan_file_import(std::move(source), state, std::make_shared<NoEvents>(), 3);
  });
  const std::string head = R"([1,2,{},[{"name":"/r"},{"name":"a","asize":1},)";
  ASSERT_EQ(::write(writer.get(), head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // Once the first file is counted, the read is under way: supersede it.
  std::shared_ptr<ScanControl> control;
  while (!(control = state->current_scan()) || control->files.load() == 0) std::this_thread::yield();
  state->replace_current_scan(std::make_shared<ScanControl>());
  // The reader stops at its next refill and closes the pipe: the rest of the
  // write then fails (EPIPE) instead of ending the test process.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  const std::string tail = std::string(200000, ' ') + R"({"name":"b","asize":2}]])";
  (void)::write(writer.get(), tail.data(), tail.size());
  writer.reset();
  ::sigaction(SIGPIPE, &before, nullptr);

  auto got = reading.get();
  ASSERT_TRUE(std::holds_alternative<ScanDone>(got));
  EXPECT_TRUE(std::get<ScanDone>(got).cancelled);
  EXPECT_EQ(std::get<ScanDone>(got).scan, 3u);
  state->with_last_result([](std::optional<ScanResult>& r) {
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->root_path.bytes(), "/before");
    EXPECT_FALSE(r->imported);
  });
#endif
}

// A sink that takes `room` bytes and then fails, or runs out of memory.
class FailingSink : public ByteSink {
 public:
  FailingSink(std::size_t room, bool out_of_memory) : room_(room), out_of_memory_(out_of_memory) {}
  MaybeError write(std::string_view bytes) override {
    if (bytes.size() <= room_) {
      room_ -= bytes.size();
      return std::nullopt;
    }
    if (out_of_memory_) throw std::bad_alloc();
    return CommandError{"writing failed: No space left on device"};
  }
  MaybeError finish() override {
    finished = true;
    return std::nullopt;
  }
  bool finished = false;

 private:
  std::size_t room_;
  bool out_of_memory_;
};

// An export that cannot be completed is an error, never a crash, the sink is
// left unfinished (so its file is dropped), and the held result is as it was.
TEST(ScanFileRuns, AnExportThatCannotCompleteIsAnErrorAndChangesNothing) {
  struct ExportCase {
    const char* label;
    bool held;
    bool out_of_memory;
    const char* error;
  };
  const ExportCase cases[] = {
      {"nothing held", false, false, "NOT_SCANNED"},
      {"the disk fills up", true, false, "writing failed"},
      {"memory runs out", true, true, "OUT_OF_MEMORY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AppState state;
    NodeArena arena;
    ScanNode root = ScanNode::folder(arena.copy_name("/held"));
    std::span<ScanNode> children = arena.new_children(2000);
    for (std::size_t i = 0; i < children.size(); ++i) {
      children[i] = ScanNode::file(arena.copy_name("file number " + std::to_string(i)), 7, 4096);
    }
    root.set_children(children);
    root.set_size(7 * children.size());
    if (c.held) state.store_result(ScanResult{NativePath("/held"), ScanTree(root, std::move(arena)), false});
    FailingSink sink(1000, c.out_of_memory);
    const MaybeError failed = run_scan_file_export(state, {"quillmoor", "1", 0}, sink);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->text.starts_with(c.error)) << failed->text;
    EXPECT_FALSE(sink.finished);
    state.with_last_result([&](std::optional<ScanResult>& r) {
      ASSERT_EQ(r.has_value(), c.held);
      if (c.held) {
        EXPECT_EQ(r->root().size(), 7u * 2000);
      }
    });
  }
}

}  // namespace
}  // namespace quillmoor

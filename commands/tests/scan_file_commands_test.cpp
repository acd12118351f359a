// Opening a scan file through the command table: the answer, the view of
// the imported tree, and the actions refused on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "commands/async_runtime.hpp"
#include "commands/command_table.hpp"
#include "commands/tests/dispatch.hpp"
#include "commands/wire_protocol.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/byte_stream.hpp"
#include "core/scan/compressed_stream.hpp"
#include "core/scan/scan_file_export.hpp"
#include "core/scan/walker.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing::RecordingApp;
using testing::test_home;

class ScanFileCommands : public ::testing::Test {
 protected:
  ScanFileCommands() : app_(std::make_shared<RecordingApp>()), runtime_(std::make_shared<AsyncRuntime>()) {
    root_ = test_home() + "/scan-file";
    fs::remove_all(root_);
    fs::create_directories(root_ + "/tree/sub/deeper");
    std::ofstream(root_ + "/tree/big") << std::string(5000, 'x');
    std::ofstream(root_ + "/tree/sub/a") << std::string(300, 'x');
    std::ofstream(root_ + "/tree/sub/deeper/b") << std::string(20, 'x');
    state_ = std::make_shared<AppState>();
    dispatcher_.emplace(make_command_table(), CommandContext{state_, app_, {root_ + "/tree.json"}}, runtime_);
  }

  void scan() {
    ScanControl control;
    ScanTree tree = walk_directory(root_ + "/tree", control);
    tree.rename_root(root_ + "/tree");
    state_->store_result(ScanResult{NativePath(root_ + "/tree"), std::move(tree)});
  }

  // The held tree written to `file`, compressed as its name says.
  void export_to(const std::string& file) {
    auto created = create_file_sink(NativePath(file));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ByteSink>>(created));
    auto sink = compressing(std::move(std::get<std::unique_ptr<ByteSink>>(created)), compression_for(file));
    auto failure = state_->with_last_result([&](std::optional<ScanResult>& r) {
      return export_scan_file(r->tree, r->root_path.bytes(), {"quillmoor", "1.0.0", 1}, *sink);
    });
    ASSERT_FALSE(failure);
    ASSERT_FALSE(sink->finish());
  }

  CommandOutcome call(std::string_view name, const Json& args) {
    return testing::dispatch_async(*dispatcher_, name, args).get();
  }

  std::shared_ptr<RecordingApp> app_;
  std::shared_ptr<AsyncRuntime> runtime_;
  std::shared_ptr<AppState> state_;
  std::optional<CommandDispatcher> dispatcher_;
  std::string root_;
};

// Scan, export, open: the answer is the scan's summary marked imported, and
// the page sees the same views of the imported tree as of the scan.
TEST_F(ScanFileCommands, OpenedFileAnswersLikeAScanAndShowsTheSameViews) {
  scan();
  const Json scanned_view = call("get_view", {{"path", root_ + "/tree"}, {"depth", 6}}).value();
  const Json scanned_sub = call("get_view", {{"path", root_ + "/tree/sub"}, {"depth", 1}}).value();
  const Json scanned_disk =
      call("get_view", {{"path", root_ + "/tree"}, {"depth", 6}, {"measure", "disk"}}).value();
  for (const char* name : {"/tree.json", "/tree.json.gz", "/tree.json.zst"}) {
    SCOPED_TRACE(name);
    scan();
    export_to(root_ + name);
    auto answer = call("open_scan_file", {{"path", root_ + name}, {"scan", 7}});
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    Json shape = answer.value();
    EXPECT_TRUE(shape["ms"].is_number_unsigned());
    shape.erase("ms");
    EXPECT_EQ(shape, (Json{{"path", root_ + "/tree"},
                           {"size", 5320},
                           {"files", 3},
                           {"dirs", 3},
                           {"cancelled", false},
                           {"unreadable", 0},
                           {"scan", 7},
                           {"disk_size", scanned_disk["size"]},
                           {"disk_estimated", 0},
                           {"placeholders", 0},
                           {"imported", true}}));
    EXPECT_EQ(call("get_view", {{"path", root_ + "/tree"}, {"depth", 6}}).value(), scanned_view);
    EXPECT_EQ(call("get_view", {{"path", root_ + "/tree"}, {"depth", 6}, {"measure", "disk"}}).value(), scanned_disk);
    EXPECT_EQ(call("get_view", {{"path", root_ + "/tree/sub"}, {"depth", 1}}).value(), scanned_sub);
  }
  // A file this small may be read before the first report is due; any
  // report that came is progress of the page's own scan number, and the
  // summary came as the answer, not as an event.
  std::lock_guard lock(app_->mutex);
  for (const auto& [event, payload] : app_->events) {
    EXPECT_EQ(event, SCAN_PROGRESS_EVENT);
    EXPECT_EQ(payload["scan"], 7);
  }
}

TEST_F(ScanFileCommands, FilesThatCannotBeOpenedOrReadAreErrorsAndKeepTheHeldResult) {
  scan();
  std::ofstream(root_ + "/bad.json") << R"([1,2,{},[{"name":"/r"},{"name":"a/b"}]])";
  std::ofstream(root_ + "/garbage.gz") << "\x1f\x8b garbage that is not deflate data";
  struct Case {
    std::string path;
    std::string error_start;
  };
  const Case cases[] = {
      {root_ + "/bad.json", "BAD_SCAN_FILE: a name holds '/' (a name is one path component) at byte 36"},
      {root_ + "/garbage.gz", "BAD_SCAN_FILE: the gzip data is corrupt"},
      {root_ + "/missing.json", "NOT_FOUND"},
      {root_ + "/tree", "NOT_A_FILE"},
      {"relative.json", "INVALID_PATH"},
  };
  for (const auto& c : cases) {
    auto answer = call("open_scan_file", {{"path", c.path}});
    ASSERT_FALSE(answer.ok()) << c.path;
    EXPECT_TRUE(answer.error().text.starts_with(c.error_start)) << answer.error().text;
  }
  // The scan is still held, and still not imported: actions stay allowed.
  EXPECT_EQ(call("get_view", {{"path", root_ + "/tree"}, {"depth", 0}}).value()["size"], 5320);
  EXPECT_FALSE(state_->with_last_result([](std::optional<ScanResult>& r) { return r->imported; }));
}

// The imported tree's paths are those of another machine: even where a
// local item has the very same path, nothing is moved or shown.
TEST_F(ScanFileCommands, RecycleAndRevealRefuseAnImportedResult) {
  scan();
  export_to(root_ + "/tree.json");
  ASSERT_TRUE(call("open_scan_file", {{"path", root_ + "/tree.json"}}).ok());
  for (const char* command : {"recycle", "reveal"}) {
    auto answer = call(command, {{"path", root_ + "/tree/big"}});
    ASSERT_FALSE(answer.ok()) << command;
    EXPECT_EQ(answer.error().text, "IMPORTED_SCAN") << command;
  }
  EXPECT_TRUE(fs::exists(root_ + "/tree/big"));
  EXPECT_EQ(call("get_view", {{"path", root_ + "/tree"}, {"depth", 0}}).value()["size"], 5320);
}

// The program's first argument names a file: it is the scan file to open,
// and no folder to scan.
TEST_F(ScanFileCommands, AFileArgumentIsTheInitialScanFileAndNoInitialPath) {
  scan();
  export_to(root_ + "/tree.json");
  EXPECT_EQ(call("initial_scan_file", Json::object()).value(), root_ + "/tree.json");
  EXPECT_EQ(call("initial_path", Json::object()).value(), nullptr);

  CommandDispatcher folder_argument(make_command_table(), CommandContext{state_, app_, {root_ + "/tree"}}, runtime_);
  std::promise<CommandOutcome> answer;
  folder_argument.dispatch("initial_scan_file", Json::object(), [&](CommandOutcome o) { answer.set_value(o); });
  EXPECT_EQ(answer.get_future().get().value(), nullptr);
}

}  // namespace
}  // namespace quillmoor

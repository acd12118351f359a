// The six commands of this folder through the product's command table, as
// the window host calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <future>

#include "commands/async_runtime.hpp"
#include "commands/command_table.hpp"
#include "commands/tests/dispatch.hpp"
#include "core/scan/app_state.hpp"
#include "core/base/native_text.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/walker.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing::make_result;
using testing::test_home;

class NoApp : public AppHandle {
 public:
  void emit(std::string_view, const Json&) noexcept override {}
  void request_exit(int code) noexcept override { exits.push_back(code); }
  std::vector<int> exits;
};

class Commands : public ::testing::Test {
 protected:
  Commands() : app_(std::make_shared<NoApp>()), runtime_(std::make_shared<AsyncRuntime>()) {
    root_ = test_home() + "/commands";  // the test home is this process's own
    fs::remove_all(root_);              // each test starts from the same few files
    fs::create_directories(root_ + "/sub");
    for (int i = 0; i < 4; ++i) std::ofstream(root_ + "/f" + std::to_string(i)) << std::string(100 * (i + 1), 'x');
    std::ofstream(root_ + "/sub/g") << std::string(50, 'x');
    state_ = std::make_shared<AppState>();
    dispatcher_.emplace(make_command_table(), CommandContext{state_, app_, {root_, "ignored"}}, runtime_);
  }

  void scan() {
    ScanControl control;
    ScanTree tree = walk_directory(root_, control);
    tree.rename_root(root_);
    state_->store_result(ScanResult{NativePath(root_), std::move(tree)});
  }

  // Answer of a call that is answered before dispatch returns.
  CommandOutcome call(std::string_view name, const Json& args) {
    std::optional<CommandOutcome> answer;
    dispatcher_->dispatch(name, args, [&](CommandOutcome o) { answer.emplace(std::move(o)); });
    EXPECT_TRUE(answer.has_value()) << name << " was not answered at once";
    return answer ? *answer : CommandOutcome(CommandError{"no answer"});
  }

  std::future<CommandOutcome> call_async(std::string_view name, const Json& args) {
    return testing::dispatch_async(*dispatcher_, name, args);
  }

  std::shared_ptr<NoApp> app_;
  std::shared_ptr<AsyncRuntime> runtime_;
  std::shared_ptr<AppState> state_;
  std::optional<CommandDispatcher> dispatcher_;
  std::string root_;
};

TEST_F(Commands, EveryCommandIsRegistered) {
  auto names = make_command_table().names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cancel_scan", "get_view", "initial_path", "initial_scan_file",
                                             "list_drives", "open_scan_file", "recycle", "relaunch_as_admin", "reveal",
                                             "start_scan"}));
  // The ones that may block (a slow disk, a sleeping drive woken by a
  // listing, a slow file manager, a big scan file, an elevation prompt and
  // the wait for the copy it starts) run off the event loop; everything
  // else answers on it.
  const auto table = make_command_table();
  for (const auto& name : table.names()) {
    const bool blocking = name == "recycle" || name == "reveal" || name == "open_scan_file" || name == "list_drives" ||
                          name == "relaunch_as_admin";
    EXPECT_EQ(table.find(name)->thread, blocking ? CommandThread::async_runtime : CommandThread::event_loop) << name;
  }
}

TEST_F(Commands, GetViewDecodesItsDepthStrictly) {
  scan();
  struct Case {
    Json depth;
    bool accepted;
  };
  const std::vector<Case> cases = {{0, true},    {4294967295ull, true},  {6, true},       {"6", false}, {-1, false},
                                   {2.5, false}, {4294967296ull, false}, {nullptr, false}};
  for (const auto& c : cases) {
    auto outcome = call("get_view", {{"path", root_}, {"depth", c.depth}});
    EXPECT_EQ(outcome.ok(), c.accepted) << c.depth.dump();
  }
  EXPECT_FALSE(call("get_view", {{"depth", 6}}).ok());
  auto depth0 = call("get_view", {{"path", root_}, {"depth", 0}, {"extra", true}});
  EXPECT_EQ(depth0.value()["size"], 1050);
  EXPECT_TRUE(depth0.value()["children"].empty());
  EXPECT_EQ(call("get_view", {{"path", root_ + "/nope"}, {"depth", 6}}).error().text, "NO_NODE");
}

TEST_F(Commands, GetViewShowsFileOrDiskSizeByItsMeasure) {
  // Tree order by file size ("a" first); by disk size "b" is larger.
  state_->store_result(
      make_result(root_, {testing::file("a", 100, 8'192), testing::file("b", 50, 20'480), testing::file("c", 1, 0)}));
  struct Case {
    Json measure;        // null: the key left out
    std::string answer;  // the children's names and sizes, or the start of the refusal
  };
  const std::string refused = "invalid args `measure` for command `get_view`";
  const std::vector<Case> cases = {
      {nullptr, "a:100 b:50 c:1 "},
      {"size", "a:100 b:50 c:1 "},
      {"disk", "b:20480 a:8192 "},
      {"Disk", refused},
      {"bytes", refused},
      {"", refused},
      {1, refused},
      {true, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.measure.dump());
    Json args = {{"path", root_}, {"depth", 1}};
    if (!c.measure.is_null()) args["measure"] = c.measure;
    auto outcome = call("get_view", args);
    if (!outcome.ok()) {
      EXPECT_EQ(outcome.error().text.substr(0, refused.size()), c.answer);
      continue;
    }
    std::string got;
    for (const auto& child : outcome.value()["children"]) {
      got += child["name"].get<std::string>() + ":" + std::to_string(child["size"].get<std::uint64_t>()) + " ";
    }
    EXPECT_EQ(got, c.answer);
    EXPECT_EQ(outcome.value()["size"], c.measure == "disk" ? 28'672 : 151);
  }
  // Null counts as left out.
  EXPECT_EQ(call("get_view", {{"path", root_}, {"depth", 1}, {"measure", nullptr}}).value(),
            call("get_view", {{"path", root_}, {"depth", 1}}).value());
}

#ifndef _WIN32
// Linux bodies (the start folder, reveal, polkit, the Trash, byte names); the Windows ones are tested on their own.
TEST_F(Commands, TheArgumentFreeCommandsIgnoreWhatTheyAreGiven) {
  auto initial = call("initial_path", {{"path", "/elsewhere"}});
  EXPECT_EQ(initial.value(), root_);
  auto drives = call_async("list_drives", {{"x", 1}}).get();
  ASSERT_TRUE(drives.value().is_array());
  EXPECT_FALSE(drives.value().empty());
  // Answered by reveal itself, not by its argument check: the path is no item of a scan.
  EXPECT_EQ(call_async("reveal", {{"path", root_ + "/missing"}, {"depth", 6}}).get().error().text, "NOT_SCANNED");
  EXPECT_FALSE(call_async("reveal", Json::object()).get().ok());
  EXPECT_FALSE(call_async("relaunch_as_admin", {{"path", 3}}).get().ok());
}
#endif

#ifndef _WIN32
// Linux bodies (the start folder, reveal, polkit, the Trash, byte names); the Windows ones are tested on their own.
TEST_F(Commands, WithoutPolkitRelaunchIsDeclinedAndTheProgramStays) {
  if (fs::exists("/usr/bin/pkexec") || fs::exists("/bin/pkexec")) GTEST_SKIP() << "would really elevate";
  EXPECT_EQ(call_async("relaunch_as_admin", {{"path", root_}}).get().error().text, "ELEVATE_DECLINED");
  EXPECT_TRUE(app_->exits.empty());
}
#endif

#ifndef _WIN32
// Linux bodies (the start folder, reveal, polkit, the Trash, byte names); the Windows ones are tested on their own.
TEST_F(Commands, RecycleAndGetViewSentBackToBackAreBothAnswered) {
  scan();
  auto recycled = call_async("recycle", {{"path", root_ + "/f3"}});
  auto view = call("get_view", {{"path", root_}, {"depth", 6}});
  ASSERT_TRUE(view.ok());
  // Either before or after the removal, never half way.
  EXPECT_TRUE(view.value()["size"] == 1050 || view.value()["size"] == 650) << view.value()["size"];
  ASSERT_EQ(recycled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto outcome = recycled.get();
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(call("get_view", {{"path", root_}, {"depth", 6}}).value()["size"], 650);
}
#endif

#ifndef _WIN32
// Linux bodies (the start folder, reveal, polkit, the Trash, byte names); the Windows ones are tested on their own.
TEST_F(Commands, NamesThatAreNoTextLeadBackToTheirOwnItem) {
  // Three names that all read "x\uFFFD": two with different invalid bytes and
  // one with a real U+FFFD. The user confirms the small one.
  const std::string big = root_ + "/x\xff", small = root_ + "/x\xfe", real = root_ + "/x\xef\xbf\xbd";
  std::ofstream(big) << std::string(20'000, 'b');
  std::ofstream(small) << std::string(977, 's');
  fs::create_directory(real);
  std::ofstream(real + "/inside") << std::string(3000, 'r');
  scan();
  auto view = call("get_view", {{"path", to_wire(root_)}, {"depth", 2}}).value();
  std::map<std::string, std::uint64_t> size_by_path;
  for (const auto& child : view["children"]) {
    if (child["merged"] == 0) size_by_path[child["path"].get<std::string>()] = child["size"].get<std::uint64_t>();
  }
  ASSERT_EQ(size_by_path.count(to_wire(small)), 1u);
  EXPECT_EQ(size_by_path[to_wire(small)], 977u);
  EXPECT_EQ(size_by_path[to_wire(big)], 20'000u);
  EXPECT_EQ(size_by_path[to_wire(real)], 3000u);

  auto folder = call("get_view", {{"path", to_wire(real)}, {"depth", 1}});
  ASSERT_TRUE(folder.ok()) << folder.error().text;
  EXPECT_EQ(folder.value()["children"][0]["name"], "inside");

  auto recycled = call_async("recycle", {{"path", to_wire(small)}}).get();
  ASSERT_TRUE(recycled.ok()) << recycled.error().text;
  EXPECT_FALSE(fs::exists(small));
  EXPECT_TRUE(fs::exists(big));
  EXPECT_TRUE(fs::exists(real + "/inside"));
  EXPECT_EQ(call("get_view", {{"path", to_wire(root_)}, {"depth", 0}}).value()["size"], 1050 + 20'000 + 3000);
  EXPECT_EQ(call("get_view", {{"path", to_wire(small)}, {"depth", 0}}).error().text, "NO_NODE");
}
#endif

TEST_F(Commands, PathsThatAreRelativeOrNotTheCoresOwnSpellingAreRefused) {
  scan();
  std::string escaped_e_acute;  // "é" spelled as two escaped bytes: a look-alike of a real name
  append_utf8(escaped_e_acute, ESCAPE_BASE + 0xC3);
  append_utf8(escaped_e_acute, ESCAPE_BASE + 0xA9);
  std::ofstream(root_ + "/\xc3\xa9") << "keep";
  for (const std::string& path : {std::string(""), std::string("."), std::string(".."), std::string("f0"),
                                  std::string("./f0"), std::string("sub/g"), root_ + "/" + escaped_e_acute}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call_async("recycle", {{"path", path}}).get().error().text, "INVALID_PATH");
    EXPECT_EQ(call_async("reveal", {{"path", path}}).get().error().text, "INVALID_PATH");
    // A scan of a relative path would walk whatever the current folder is.
    EXPECT_EQ(call("start_scan", {{"path", path}}).error().text, "INVALID_PATH");
  }
  EXPECT_EQ(call("get_view", {{"path", root_ + "/" + escaped_e_acute}, {"depth", 1}}).error().text, "NO_NODE");
  EXPECT_TRUE(fs::exists(root_ + "/f0"));
  EXPECT_TRUE(fs::exists(root_ + "/sub/g"));
  EXPECT_TRUE(fs::exists(root_ + "/\xc3\xa9"));
}

TEST_F(Commands, GetViewPagesThroughTheFoldedItemsOnlyWhenALimitIsGiven) {
  scan();
  // 1050 bytes: threshold 2; nothing is folded by size, and only five children.
  auto ordinary = call("get_view", {{"path", root_}, {"depth", 1}, {"offset", 0}});
  ASSERT_TRUE(ordinary.ok());
  EXPECT_EQ(ordinary.value()["children"].size(), 5u);
  auto page = call("get_view", {{"path", root_}, {"depth", 1}, {"offset", 0}, {"limit", 10}});
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page.value()["children"].empty());
  EXPECT_FALSE(call("get_view", {{"path", root_}, {"depth", 1}, {"limit", -1}}).ok());
  EXPECT_FALSE(call("get_view", {{"path", root_}, {"depth", 1}, {"limit", 1}, {"offset", "2"}}).ok());
}

#ifndef _WIN32
// Linux bodies (the start folder, reveal, polkit, the Trash, byte names); the Windows ones are tested on their own.
TEST_F(Commands, SeveralRecyclesRunAtOnceAndEachRepairsTheTree) {
  scan();
  std::vector<std::future<CommandOutcome>> answers;
  for (const char* name : {"/f0", "/f1", "/f2", "/sub/g", "/missing"}) {
    answers.push_back(call_async("recycle", {{"path", root_ + name}}));
  }
  std::vector<std::string> texts;
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto o = a.get();
    texts.push_back(o.ok() ? o.value()["freed"].dump() : o.error().text);
  }
  // Each answer counts its own item's bytes, whatever the others moved meanwhile.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(Json::parse(texts[0])["size"], 100);
  EXPECT_EQ(Json::parse(texts[1])["size"], 200);
  EXPECT_EQ(Json::parse(texts[2])["size"], 300);
  EXPECT_EQ(Json::parse(texts[3])["size"], 50);
  EXPECT_EQ(texts[4], "OUTSIDE_SCAN");
  auto view = call("get_view", {{"path", root_}, {"depth", 6}}).value();
  EXPECT_EQ(view["size"], 400);
  EXPECT_FALSE(fs::exists(root_ + "/f0"));
  EXPECT_TRUE(fs::exists(root_ + "/f3"));
  EXPECT_TRUE(fs::exists(root_ + "/sub"));
}
#endif

#ifndef _WIN32
// Linux bodies (the start folder, reveal, polkit, the Trash, byte names); the Windows ones are tested on their own.
TEST_F(Commands, RecycleAnswersWhatThePageWouldAskForNext) {
  scan();
  const std::string item = root_ + "/sub";
  const Json disk_before = call("get_view", {{"path", item}, {"depth", 0}, {"measure", "disk"}}).value()["size"];
  ASSERT_GT(disk_before.get<std::uint64_t>(), 0u);
  const Json view_request = {{"path", root_}, {"depth", 6}, {"measure", "disk"}};
  auto outcome = call_async("recycle", {{"path", item}, {"view", view_request}}).get();
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  const Json& answer = outcome.value();
  EXPECT_EQ(answer["freed"], (Json{{"size", 50}, {"disk", disk_before}}));
  // Free and used space move with every other writer on the disk, so the
  // drives are compared by what stays put, and each still carries its figures.
  auto settled = [](Json drives) {
    for (auto& d : drives) {
      EXPECT_TRUE(d.contains("free") && d.contains("used")) << d.dump();
      d.erase("free");
      d.erase("used");
    }
    return drives;
  };
  EXPECT_EQ(settled(answer["drives"]), settled(call_async("list_drives", Json::object()).get().value()));
  // The view is the one read after the repair, exactly as get_view answers it.
  EXPECT_EQ(answer["view"], call("get_view", view_request).value());
  EXPECT_EQ(call("get_view", {{"path", root_}, {"depth", 0}}).value()["size"], 1000);
}

TEST_F(Commands, RecycleWithAViewRequestItCannotAnswerStillReportsTheMove) {
  // The item is gone once the move succeeded: a bad view request must not
  // read as a failed move, and without one the answer has no view at all.
  struct Case {
    const char* item;
    std::optional<Json> view;
    std::optional<Json> expected;
  };
  const std::vector<Case> cases = {
      {"/f0", std::nullopt, std::nullopt},
      {"/f1", Json(3), Json(nullptr)},
      {"/f2", Json{{"path", "relative"}, {"depth", 1}}, Json(nullptr)},
      {"/f3", Json{{"path", "/"}}, Json(nullptr)},  // no depth
      {"/sub/g", Json{{"path", "/elsewhere"}, {"depth", 1}}, Json(nullptr)},
  };
  scan();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    Json args = {{"path", root_ + c.item}};
    if (c.view) args["view"] = *c.view;
    auto outcome = call_async("recycle", args).get();
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_FALSE(fs::exists(root_ + c.item));
    if (c.expected) {
      EXPECT_EQ(outcome.value()["view"], *c.expected);
    } else {
      EXPECT_FALSE(outcome.value().contains("view"));
    }
  }
}
#endif

}  // namespace
}  // namespace quillmoor

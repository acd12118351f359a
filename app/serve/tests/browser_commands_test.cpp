// The narrowed table on a real scanned fixture. The table's own `recycle`
// is replaced by a recorder, so nothing here moves a file: what is checked is
// what the browser host leaves of the table.
#include "app/serve/browser_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/scan/app_state.hpp"
#include "core/scan/scan_control.hpp"
#include "core/scan/walker.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// The platform's own separator: the guard compares native paths.
const std::string SEP(1, static_cast<char>(fs::path::preferred_separator));

class BrowserCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("quillmoor-serve-guard-" + std::to_string(std::random_device{}()));
    root_ = (base_ / "root").string();
    fs::create_directories(base_ / "root" / "docs" / "old");
    fs::create_directories(base_ / "outside");
    fs::create_directories(base_ / "root-sibling");
    std::ofstream(base_ / "root" / "big.bin") << "xxxx";
    std::ofstream(base_ / "root" / "docs" / "old" / "report.txt") << "xx";
    std::ofstream(base_ / "outside" / "secret.txt") << "x";
#ifndef _WIN32
    // A link the scan neither follows nor lists. (Windows needs a privilege
    // to make one, and Wine's look like plain folders.)
    fs::create_directory_symlink(base_ / "outside", base_ / "root" / "link-out");
#endif

    CommandTable table;
    table.add({"recycle", CommandThread::event_loop, [this](const CommandContext&, const Json& args) -> CommandOutcome {
                 moved_.push_back(args.at("path").get<std::string>());
                 return Json(nullptr);
               }});
    table.add({"relaunch_as_admin", CommandThread::event_loop,
               [](const CommandContext&, const Json&) -> CommandOutcome { return Json(nullptr); }});
    table.add({"get_view", CommandThread::event_loop,
               [](const CommandContext&, const Json&) -> CommandOutcome { return Json("view"); }});
    table.add({wire::command::reveal, CommandThread::async_runtime,
               [this](const CommandContext&, const Json& args) -> CommandOutcome {
                 revealed_.push_back(args.at("path").get<std::string>());
                 return Json(nullptr);
               }});
    table_ = table;
    narrowed_ = browser_command_table(table, [] { return true; });
    context_.state = std::make_shared<AppState>();
  }
  void TearDown() override { fs::remove_all(base_); }

  void scan() {
    ScanControl control;
    ScanTree tree = walk_directory(root_, control);
    tree.rename_root(root_);
    context_.state->store_result(ScanResult{NativePath(root_), std::move(tree)});
  }

  CommandOutcome recycle(const std::string& path) {
    return narrowed_.find("recycle")->run(context_, Json{{"path", path}});
  }

  fs::path base_;
  std::string root_;
  std::vector<std::string> moved_;
  std::vector<std::string> revealed_;
  CommandTable table_;
  CommandTable narrowed_;
  CommandContext context_;
};

// The confinement of `recycle` to the current scan's items is the core's own
// now, tested with the command itself (core/views/tests/recycle_test.cpp): the
// browser host passes every path through to it unchanged.
TEST_F(BrowserCommands, RecycleIsTheTablesOwn) {
  scan();
  for (const std::string& path : {root_ + SEP + "big.bin", (base_ / "outside" / "secret.txt").string()}) {
    moved_.clear();
    EXPECT_TRUE(recycle(path).ok()) << path;
    EXPECT_EQ(moved_, std::vector<std::string>{path});
  }
}

TEST_F(BrowserCommands, RelaunchIsLeftOutAndTheRestIsKept) {
  EXPECT_EQ(narrowed_.find("relaunch_as_admin"), nullptr);
  ASSERT_NE(narrowed_.find("get_view"), nullptr);
  EXPECT_EQ(narrowed_.find("get_view")->run(context_, Json::object()).value(), Json("view"));
}

// Without a desktop session on the server there is no file manager to show
// anything in: reveal answers so, on the runtime as before, and the table's
// own reveal is never started. With one, reveal is the table's own.
TEST_F(BrowserCommands, RevealNeedsADesktopOnTheServer) {
  scan();
  const std::string path = root_ + SEP + "big.bin";
  for (const bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "desktop" : "no desktop");
    revealed_.clear();
    const CommandTable narrowed = browser_command_table(table_, [desktop] { return desktop; });
    const CommandSpec* reveal = narrowed.find(wire::command::reveal);
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->thread, CommandThread::async_runtime);
    const CommandOutcome outcome = reveal->run(context_, Json{{"path", path}});
    if (desktop) {
      EXPECT_TRUE(outcome.ok());
      EXPECT_EQ(revealed_, std::vector<std::string>{path});
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().text, wire::error_code::NO_DESKTOP);
      EXPECT_TRUE(revealed_.empty());
    }
    EXPECT_EQ(narrowed.find(wire::command::relaunch_as_admin), nullptr);
  }
}

}  // namespace
}  // namespace quillmoor

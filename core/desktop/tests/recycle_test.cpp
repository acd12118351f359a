#include "core/desktop/recycle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/error_codes.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/walker.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing::file;
using testing::folder;
using testing::make_result;

// A move that records what it was asked to move and answers `answer`.
struct RecordingMove {
  // Still empty after a call when recycle() refused the path before reaching the move.
  std::vector<ScannedItem> asked;
  // Left unset, the move reports success; a value is the failure it hands back.
  std::optional<CommandError> answer;
  RecycleItemFn fn() {
    // Captures this, so the RecordingMove has to stay alive and in place for as long as the
    // returned function is used.
    return [this](const ScannedItem& item) {
      asked.push_back(item);
      return answer;
    };
  }
};

TEST(Recycle, AFailedMoveLeavesTheTreeAndAnswersTheCodeUnchanged) {
  AppState state;
  state.store_result(make_result("/r", {file("a", 10), file("b", 5)}));
  // The rounds share one state, so an item wrongly removed after one code would also upset the
  // next round, which asks for the same path.
  for (std::string code : {"BUSY", "ACCESS_DENIED", "HRESULT:0x80004005", "TRASH_UNAVAILABLE", "CHANGED"}) {
    RecordingMove move{{}, CommandError{code}};
    auto failure = recycle(state, testing::native("/r/a"), move.fn(), PathRules::posix);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, code);
  }
  // 10 + 5: both files are still counted.
  state.with_last_result([](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().size(), 15u); });
}

TEST(Recycle, AnItemDeletedOutrightLeavesTheTreeButStillAnswersTheFailure) {
  AppState state;
  state.store_result(make_result("/r", {file("a", 10), file("b", 5)}));
  RecordingMove move{{}, CommandError{std::string(error_code::DELETED_PERMANENTLY)}};
  auto failure = recycle(state, testing::native("/r/a"), move.fn(), PathRules::posix);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, error_code::DELETED_PERMANENTLY);
  // 15 - 10: "a" has left the tree although the call returned a failure, because the item no
  // longer exists on disk.
  state.with_last_result([](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().size(), 5u); });
}

TEST(Recycle, RefusesPathsThatAreNotAbsoluteBeforeMovingAnything) {
  AppState state;
  state.store_result(make_result("/r", {file("a", 10)}));
  for (const char* path : {"", ".", "..", "a/b", "./x", "C:x", "a"}) {
    RecordingMove move;
    auto failure = recycle(state, testing::native(path), move.fn(), PathRules::posix);
    ASSERT_TRUE(failure) << path;
    EXPECT_EQ(failure->text, "INVALID_PATH");
    EXPECT_TRUE(move.asked.empty()) << path;
  }
  RecordingMove move;
  // Under Windows rules "C:x" is relative to the current folder of drive C, so a drive letter
  // alone does not make a path absolute.
  auto windows = recycle(state, testing::native("C:x"), move.fn(), PathRules::windows);
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->text, "INVALID_PATH");
  EXPECT_TRUE(move.asked.empty());
  state.with_last_result([](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().size(), 10u); });
}

TEST(Recycle, ABareDriveIsItsRootAndTheRootIsNeverMoved) {
  AppState state;
  state.store_result(make_result("C:\\", {folder("Data", {file("a.txt", 4)})}));
  RecordingMove move;
  for (const char* path : {"c:", "C:\\", "c:/"}) {
    auto failure = recycle(state, testing::native(path), move.fn(), PathRules::windows);
    ASSERT_TRUE(failure) << path;
    EXPECT_EQ(failure->text, "OUTSIDE_SCAN") << path;
  }
  // Checked before the successful call below, which uses the same recorder, so that the count of
  // one belongs to that call alone.
  EXPECT_TRUE(move.asked.empty());
  // Names compare as stored; the drive letter in either case.
  EXPECT_FALSE(recycle(state, testing::native("c:/Data\\a.txt"), move.fn(), PathRules::windows));
  ASSERT_EQ(move.asked.size(), 1u);
  // The root comes back as the scan stored it, not as "c:/" was typed.
  EXPECT_EQ(move.asked[0].root.bytes(), "C:\\");
  EXPECT_EQ(move.asked[0].names, (std::vector<std::string>{"Data", "a.txt"}));
  EXPECT_FALSE(move.asked[0].is_folder);
  state.with_last_result([](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().size(), 0u); });
}

TEST(Recycle, WithoutAHeldScanNothingMoves) {
  AppState state;
  RecordingMove move;
  auto failure = recycle(state, testing::native("/r/a"), move.fn(), PathRules::posix);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "NOT_SCANNED");
  EXPECT_TRUE(move.asked.empty());
}

// A result read from a scan file names items of another computer, whichever
// command asked first whether it was one.
TEST(Recycle, NothingOfAnImportedResultMoves) {
  AppState state;
  ScanResult imported = make_result("/r", {file("a", 10)});
  // The path is well formed and "a" is in the tree, so this flag is the only ground for refusal.
  imported.imported = true;
  state.store_result(std::move(imported));
  RecordingMove move;
  auto failure = recycle(state, testing::native("/r/a"), move.fn(), PathRules::posix);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "IMPORTED_SCAN");
  EXPECT_TRUE(move.asked.empty());
}

// A real scanned fixture: which paths reach the move, and as what.
TEST(Recycle, ReachesOnlyItemsOfTheHeldScan) {
  const fs::path base = testing::fresh_folder("recycle-confined");
  const std::string root = (base / "root").string();
  fs::create_directories(base / "root" / "docs" / "old");
  fs::create_directories(base / "outside");
  // Its path begins with the same characters as the root's, so a plain prefix comparison would
  // wrongly take it for an item inside.
  fs::create_directories(base / "root-sibling");
  std::ofstream(base / "root" / "big.bin") << "xxxx";
  std::ofstream(base / "root" / "docs" / "old" / "report.txt") << "xx";
  std::ofstream(base / "outside" / "secret.txt") << "x";
#ifndef _WIN32
  // A link the scan neither follows nor lists. (Windows needs a privilege to
  // make one, and Wine's look like plain folders.)
  fs::create_directory_symlink(base / "outside", base / "root" / "link-out");
#endif
  AppState state;
  ScanControl control;
  ScanTree tree = walk_directory(root, control);
  tree.rename_root(root);
  state.store_result(ScanResult{NativePath(root), std::move(tree)});

  // The preferred separator is a wide character on Windows, hence the cast.
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  const std::string in = root + sep;
  struct Case {
    std::string path;
    std::string answer;  // empty: moved
    bool is_folder = false;
  };
  // "docs/../big.bin" would resolve to a file inside the root and is still refused: ".." is not
  // resolved, whereas "." is dropped.
  std::vector<Case> cases{
      {in + "big.bin", ""},
      {in + "docs" + sep + "old", "", true},
      {in + "docs" + sep + "old" + sep + "report.txt", ""},
      {in + "docs" + sep + "." + sep + "old", "", true},  // "." is no step at all
      {root, "OUTSIDE_SCAN"},                             // the root is not an item inside it
      {in, "OUTSIDE_SCAN"},
      {in + ".." + sep + "outside" + sep + "secret.txt", "OUTSIDE_SCAN"},
      {in + "docs" + sep + ".." + sep + "big.bin", "OUTSIDE_SCAN"},
      {in + "missing.txt", "OUTSIDE_SCAN"},
      {(base / "outside" / "secret.txt").string(), "OUTSIDE_SCAN"},
      {(base / "root-sibling").string(), "OUTSIDE_SCAN"},
      {"big.bin", "INVALID_PATH"},
      {"", "INVALID_PATH"},
  };
#ifndef _WIN32
  cases.push_back({in + "link-out", "OUTSIDE_SCAN"});             // links are not items of a scan
  cases.push_back({in + "link-out/secret.txt", "OUTSIDE_SCAN"});  // through a link the scan did not follow
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Keeping the tree whole matters because the cases share it: "docs/old" is asked for before
    // the report inside it, and again afterwards.
    RecordingMove move{{}, CommandError{"BUSY"}};  // nothing is removed from the tree
    auto failure = recycle(state, NativePath(c.path), move.fn());
    if (c.answer.empty()) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->text, "BUSY");
      ASSERT_EQ(move.asked.size(), 1u);
      EXPECT_EQ(move.asked[0].root.bytes(), root);
      EXPECT_EQ(move.asked[0].is_folder, c.is_folder);
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->text, c.answer);
      EXPECT_TRUE(move.asked.empty());
    }
  }
}

}  // namespace
}  // namespace quillmoor

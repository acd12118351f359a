/*
 * Runs recycle with a lambda in place of the real move, so no file is touched and the lambda's
 * answer stands for the system's. An empty optional means the move worked, a CommandError that it
 * failed. The root size read back from the state shows whether the held tree lost anything.
 */
#include "core/views/recycle.hpp"

#include <gtest/gtest.h>

#include "core/scan/app_state.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

using testing::file;
using testing::make_result;

#ifndef _WIN32
// POSIX paths under the running system's rules.
TEST(Recycle, AFailedMoveLeavesTheTreeAndAnswersTheCodeUnchanged) {
  AppState state;
  state.store_result(make_result("/r", {file("a", 10), file("b", 5)}));
  for (std::string code : {"BUSY", "ACCESS_DENIED", "HRESULT:0x80004005", "TRASH_UNAVAILABLE"}) {
    auto failure = recycle(state, testing::native("/r/a"),
                           [&](const std::string&) { return std::optional<CommandError>(CommandError{code}); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, code);
  }
  // Still 10 + 5 = 15. One state serves all the rounds, so a removal after any of the failures
  // would show here.
  state.with_last_result([](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().size(), 15u); });
}
#endif

TEST(Recycle, RefusesPathsThatAreNotAbsoluteBeforeMovingAnything) {
  AppState state;
  state.store_result(make_result("/r", {file("a", 10)}));
  for (const char* path : {"", ".", "..", "a/b", "./x", "C:x", "a"}) {
    bool moved = false;
    auto failure = recycle(
        state, testing::native(path),
        [&](const std::string&) {
          // Reports success, so a path that got this far would fail both the flag check and the
          // error check.
          moved = true;
          return std::optional<CommandError>();
        },
        PathRules::posix);
    ASSERT_TRUE(failure) << path;
    EXPECT_EQ(failure->text, "INVALID_PATH");
    EXPECT_FALSE(moved) << path;
  }
  bool moved = false;
  // Under Windows rules "C:x" means x in drive C's current folder, so it is relative despite the
  // drive letter.
  auto windows = recycle(
      state, testing::native("C:x"),
      [&](const std::string&) {
        moved = true;
        return std::optional<CommandError>();
      },
      PathRules::windows);
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->text, "INVALID_PATH");
  EXPECT_FALSE(moved);
  // A bare drive is moved as its root, never as that drive's current folder.
  std::string named;
  auto drive = recycle(
      state, testing::native("c:"),
      [&](const std::string& path) {
        named = path;
        // This code, unlike INVALID_PATH, can only come from the lambda, which proves the path was
        // accepted.
        return std::optional<CommandError>(CommandError{"ACCESS_DENIED"});
      },
      PathRules::windows);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->text, "ACCESS_DENIED");
  EXPECT_EQ(named, "c:\\");
  state.with_last_result([](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().size(), 10u); });
}

#ifndef _WIN32
// POSIX paths under the running system's rules.
TEST(Recycle, ASuccessWithoutATreeAnswersNothing) {
  // No result is stored, so the successful move has no tree to update.
  AppState state;
  auto failure =
      recycle(state, testing::native("/r/a"), [](const std::string&) { return std::optional<CommandError>(); });
  EXPECT_FALSE(failure);
}
#endif

}  // namespace
}  // namespace quillmoor

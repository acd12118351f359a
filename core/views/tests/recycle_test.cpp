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
    auto outcome = recycle(state, testing::native("/r/a"),
                           [&](const std::string&) { return std::optional<CommandError>(CommandError{code}); });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, code);
  }
  state.with_last_result([](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().size(), 15u); });
}
#endif

TEST(Recycle, RefusesPathsThatAreNotAbsoluteBeforeMovingAnything) {
  AppState state;
  state.store_result(make_result("/r", {file("a", 10)}));
  for (const char* path : {"", ".", "..", "a/b", "./x", "C:x", "a"}) {
    bool moved = false;
    auto outcome = recycle(
        state, testing::native(path),
        [&](const std::string&) {
          moved = true;
          return std::optional<CommandError>();
        },
        PathRules::posix);
    ASSERT_FALSE(outcome.ok()) << path;
    EXPECT_EQ(outcome.error().text, "INVALID_PATH");
    EXPECT_FALSE(moved) << path;
  }
  bool moved = false;
  auto windows = recycle(
      state, testing::native("C:x"),
      [&](const std::string&) {
        moved = true;
        return std::optional<CommandError>();
      },
      PathRules::windows);
  EXPECT_EQ(windows.error().text, "INVALID_PATH");
  EXPECT_FALSE(moved);
  state.with_last_result([](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().size(), 10u); });
}

#ifndef _WIN32
// POSIX paths under the running system's rules.
TEST(Recycle, ASuccessWithoutATreeAnswersNull) {
  AppState state;
  auto outcome =
      recycle(state, testing::native("/r/a"), [](const std::string&) { return std::optional<CommandError>(); });
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(outcome.value().is_null());
}
#endif

}  // namespace
}  // namespace quillmoor

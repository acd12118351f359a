#include "core/views/recycle.hpp"

#include <gtest/gtest.h>

#include "core/scan/app_state.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

using testing::file;
using testing::make_result;

TEST(Recycle, AFailedMoveLeavesTheTreeAndAnswersTheCodeUnchanged) {
  AppState state;
  state.store_result(make_result("/r", {file("a", 10), file("b", 5)}));
  for (std::string code : {"BUSY", "ACCESS_DENIED", "HRESULT:0x80004005", "TRASH_UNAVAILABLE"}) {
    auto outcome = recycle(state, "/r/a", [&](const std::string&) { return std::optional<CommandError>(CommandError{code}); });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, code);
  }
  state.with_last_result([](std::optional<ScanResult>& r) { EXPECT_EQ(r->root().size(), 15u); });
}

TEST(Recycle, ASuccessWithoutATreeAnswersNull) {
  AppState state;
  auto outcome = recycle(state, "/r/a", [](const std::string&) { return std::optional<CommandError>(); });
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(outcome.value().is_null());
}

}  // namespace
}  // namespace quillmoor

// Views of a held tree with the running system's own path rules (Windows):
// the drive letter in any case and either separator find the item; names
// keep their case; answers spell paths as the tree stores them.
#include <gtest/gtest.h>

#include "core/views/view_builder.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

using testing::file;
using testing::folder;
using testing::make_result;

TEST(ViewBuilderWin, FindsFoldersByTheirWindowsPathsWithTheDefaultRules) {
  static_assert(NATIVE_PATH_RULES == PathRules::windows);
  AppState state;
  state.store_result(make_result("Z:\\tmp\\x", {folder("Data", {file("a.txt", 7)}), file("b.bin", 3)}));
  struct Case {
    const char* request;
    const char* path;  // nullptr: no such node
  };
  for (const Case& c : {
           Case{"Z:\\tmp\\x", "Z:\\tmp\\x"}, Case{"z:\\tmp\\x\\", "Z:\\tmp\\x"},
           Case{"z:/tmp/x/Data", "Z:\\tmp\\x\\Data"}, Case{"Z:\\tmp\\x\\.\\Data\\\\", "Z:\\tmp\\x\\Data"},
           Case{"Z:\\tmp\\x\\data", nullptr},  // names compare exactly
           Case{"Z:\\TMP\\x\\Data", nullptr}, Case{"C:\\tmp\\x\\Data", nullptr},
           Case{"Z:tmp\\x\\Data", nullptr},  // drive-relative: another path
       }) {
    SCOPED_TRACE(c.request);
    auto view = get_view(state, NativePath(c.request), 1);
    if (c.path == nullptr) {
      ASSERT_TRUE(std::holds_alternative<CommandError>(view));
      EXPECT_EQ(std::get<CommandError>(view).text, "NO_NODE");
    } else {
      ASSERT_TRUE(std::holds_alternative<ViewNode>(view)) << std::get<CommandError>(view).text;
      EXPECT_EQ(std::get<ViewNode>(view).wire_path, c.path);
    }
  }
  auto root = get_view(state, NativePath("Z:\\tmp\\x"), 1);
  ASSERT_TRUE(std::holds_alternative<ViewNode>(root));
  EXPECT_EQ(std::get<ViewNode>(root).children.at(0).wire_path, "Z:\\tmp\\x\\Data");
}

TEST(ViewBuilderWin, ADriveRootJoinsNamesWithOneSeparator) {
  AppState state;
  state.store_result(make_result("C:\\", {folder("Users", {file("a", 5)})}));
  auto answer = get_view(state, NativePath("c:\\"), 2);
  ASSERT_TRUE(std::holds_alternative<ViewNode>(answer)) << std::get<CommandError>(answer).text;
  const ViewNode& view = std::get<ViewNode>(answer);
  EXPECT_EQ(view.wire_path, "C:\\");
  EXPECT_EQ(view.children.at(0).wire_path, "C:\\Users");
  EXPECT_EQ(view.children.at(0).children.at(0).wire_path, "C:\\Users\\a");
}

}  // namespace
}  // namespace quillmoor

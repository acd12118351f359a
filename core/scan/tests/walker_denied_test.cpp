#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/scan/tests/test_tree.hpp"
#include "core/scan/walker.hpp"

namespace quillmoor {
namespace {

using testing::child;
using testing::TempTree;

TEST(WalkerDenied, UnreadableFolderIsEmptyAndUncounted) {
  TempTree t;
  t.file("open/a", 10);
  t.file("locked/secret", 1000);
  t.file("locked/deeper/more", 5000);
  ASSERT_EQ(::chmod(t.at("locked").c_str(), 0), 0);
  ScanControl control;
  ScanTree tree = walk_directory(t.path(), control);
  ::chmod(t.at("locked").c_str(), 0700);

  const ScanNode* locked = child(tree.root(), "locked");
  ASSERT_NE(locked, nullptr);
  EXPECT_TRUE(locked->is_dir());
  EXPECT_TRUE(locked->children().empty());
  EXPECT_EQ(locked->size(), 0u);
  EXPECT_EQ(tree.root().size(), 10u);
  EXPECT_EQ(control.dirs.load(), 2u);  // root and "open"
  EXPECT_EQ(control.files.load(), 1u);
  EXPECT_EQ(control.unreadable.load(), 1u);  // "locked" only: nothing below it was ever seen
}

TEST(WalkerDenied, EachFolderThatCouldNotBeReadIsCountedOnce) {
  struct Case {
    const char* label;
    mode_t mode;         // of folder "f", which holds a file and a sub-folder
    std::uint64_t dirs;  // folders counted as listed
    std::uint64_t unreadable;
  };
  const Case cases[] = {
      {"no rights", 0000, 1, 1},
      // Can be opened but not listed.
      {"search only", 0100, 1, 1},
      // Names can be listed but not looked at: the listing is incomplete.
      {"list only", 0400, 2, 1},
      {"full rights", 0700, 3, 0},
  };
  for (const Case& c : cases) {
    TempTree t;
    t.file("f/file", 10);
    t.file("f/sub/more", 20);
    ASSERT_EQ(::chmod(t.at("f").c_str(), c.mode), 0) << c.label;
    ScanControl control;
    ScanTree tree = walk_directory(t.path(), control);
    ::chmod(t.at("f").c_str(), 0700);
    EXPECT_EQ(control.dirs.load(), c.dirs) << c.label;
    EXPECT_EQ(control.unreadable.load(), c.unreadable) << c.label;
    EXPECT_EQ(control.bytes.load(), tree.root().size()) << c.label;
  }
}

TEST(WalkerDenied, UnreadableRootIsAnEmptyUncountedRoot) {
  TempTree t;
  t.file("r/x", 4);
  ASSERT_EQ(::chmod(t.at("r").c_str(), 0), 0);
  ScanControl control;
  ScanTree tree = walk_directory(t.at("r"), control);
  ::chmod(t.at("r").c_str(), 0700);
  EXPECT_EQ(tree.root().name(), "r");
  EXPECT_TRUE(tree.root().children().empty());
  EXPECT_EQ(control.dirs.load(), 0u);
  EXPECT_EQ(control.unreadable.load(), 1u);
}

}  // namespace
}  // namespace quillmoor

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
}

}  // namespace
}  // namespace quillmoor

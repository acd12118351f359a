// The node's compact form: a folder's name must survive getting, shrinking
// and losing its children array, since the name moves between the node and
// the array's header.
#include "core/scan/scan_node.hpp"

#include <gtest/gtest.h>

#include "core/scan/node_arena.hpp"

namespace quillmoor {
namespace {

TEST(ScanNode, AFolderKeepsItsNameAndKindThroughItsChildrenChanges) {
  NodeArena arena;
  ScanNode folder = ScanNode::folder(arena.copy_name("photos"));
  EXPECT_TRUE(folder.is_dir());
  EXPECT_TRUE(folder.children().empty());

  std::span<ScanNode> kids = arena.new_children(3);
  kids[0] = ScanNode::file(arena.copy_name("a.jpg"), 30);
  kids[1] = ScanNode::folder(arena.copy_name("raw"));
  kids[2] = ScanNode::file(arena.copy_name("b.jpg"), 10);
  folder.set_children(kids);
  EXPECT_EQ(folder.name(), "photos");
  ASSERT_EQ(folder.children().size(), 3u);
  EXPECT_EQ(folder.children()[1].name(), "raw");
  EXPECT_TRUE(folder.children()[1].is_dir());
  EXPECT_FALSE(folder.children()[2].is_dir());

  // Renamed while it has children: the header carries the new name.
  folder.set_name(arena.copy_name("pictures"));
  EXPECT_EQ(folder.name(), "pictures");

  folder.erase_child(1);
  ASSERT_EQ(folder.children().size(), 2u);
  EXPECT_EQ(folder.children()[1].name(), "b.jpg");
  EXPECT_EQ(folder.children()[1].size(), 10u);

  folder.set_children(folder.children().first(1));
  ASSERT_EQ(folder.children().size(), 1u);
  folder.set_children({});
  EXPECT_TRUE(folder.children().empty());
  EXPECT_TRUE(folder.is_dir());
  EXPECT_EQ(folder.name(), "pictures");

  // A copy (as a sort makes) sees the same folder.
  std::span<ScanNode> again = arena.new_children(1);
  folder.set_children(again);
  const ScanNode copy = folder;
  EXPECT_EQ(copy.name(), "pictures");
  EXPECT_EQ(copy.children().data(), again.data());
}

TEST(ScanNode, AnEmptyNameKeepsTheAddressItWasGiven) {
  // The walker tells stubs apart by the address of an empty name.
  static constexpr char MARK[] = "";
  ScanNode folder = ScanNode::folder("x");
  folder.set_name(std::string_view(MARK, 0));
  EXPECT_EQ(folder.name().data(), MARK);
  EXPECT_TRUE(folder.name().empty());
  EXPECT_TRUE(folder.is_dir());
  EXPECT_TRUE(ScanNode().name().empty());
  EXPECT_FALSE(ScanNode().is_dir());
}

}  // namespace
}  // namespace quillmoor

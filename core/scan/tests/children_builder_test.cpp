// The builder must hand back every node in order whether the folder stayed
// in the per-thread buffer or moved into its own growing array, and the
// result must behave as any children array does.
#include "core/scan/children_builder.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

TEST(ChildrenBuilder, KeepsEveryNodeInOrderAcrossItsGrowth) {
  // Small, just past the per-thread buffer, several doublings; each cut
  // short by a few (dropped entries at the end) and not at all.
  for (const std::size_t pushed : {std::size_t{5}, std::size_t{4097}, std::size_t{40000}}) {
    for (const std::size_t kept : {pushed, pushed - 2}) {
      SCOPED_TRACE(std::to_string(pushed) + " pushed, " + std::to_string(kept) + " kept");
      NodeArena arena;
      ChildrenBuilder builder(arena);
      for (std::size_t i = 0; i < pushed; ++i) {
        builder.push_back(ScanNode::file(arena.copy_name("n" + std::to_string(i)), i));
        ASSERT_EQ(builder.nodes().back().size(), i);
      }
      ASSERT_EQ(builder.size(), pushed);
      // Worked on in place before it is finished, as the listing does.
      builder.nodes()[1] = ScanNode::folder(arena.copy_name("sub"));

      ScanNode folder = ScanNode::folder(arena.copy_name("top"));
      folder.set_children(builder.finish(kept));
      ASSERT_EQ(folder.children().size(), kept);
      EXPECT_EQ(folder.name(), "top");
      EXPECT_TRUE(folder.children()[1].is_dir());
      EXPECT_EQ(folder.children()[1].name(), "sub");
      for (std::size_t i = 0; i < kept; ++i) {
        if (i == 1) continue;
        ASSERT_EQ(folder.children()[i].name(), "n" + std::to_string(i));
        ASSERT_EQ(folder.children()[i].size(), i);
      }
      // Shrinking after a removal works as on any array.
      folder.erase_child(0);
      EXPECT_EQ(folder.children().size(), kept - 1);
      EXPECT_EQ(folder.children()[0].name(), "sub");
    }
  }
}

}  // namespace
}  // namespace quillmoor

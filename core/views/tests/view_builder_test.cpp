#include "core/views/view_builder.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <gtest/gtest.h>

#include "core/base/utf8.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

using testing::file;
using testing::folder;
using testing::make_result;
using testing::native;
using testing::NodeSpec;

std::vector<std::string> listed_names(const ViewNode& view) {
  std::vector<std::string> out;
  for (const auto& c : view.children)
    out.push_back(c.wire_path.empty() ? "<merged " + std::to_string(c.merged) + ">" : c.display_name);
  return out;
}

TEST(MergeThreshold, IsAQuarterPercentTruncated) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {0, 0},
      {1, 0},
      {399, 0},
      {400, 1},
      {1'000'000, 2500},
      {1'000'399, 2500},
      {1'000'400, 2501},
      {UINT64_MAX, static_cast<std::uint64_t>(static_cast<double>(UINT64_MAX) * 0.0025)}};
  for (auto [total, threshold] : cases) EXPECT_EQ(merge_threshold(total), threshold) << total;
}

TEST(BuildView, FoldsItemsAtOrBelowTheThresholdAndKeepsTreeOrder) {
  // 1,000,000 bytes: threshold 2500.
  auto result = make_result("/r", {file("big", 990'000), file("just_above", 2501), file("at", 2500),
                                   folder("empty_dir"), file("tiny", 4999)});
  // Sizes not sorted on purpose: "tiny" comes after smaller ones, as a removal can leave it.
  const ScanNode& root = result.root();
  ASSERT_EQ(root.size(), 1'000'000u);
  ViewNode view = build_view(root, native("/r"), 6, root.size(), PathRules::posix);
  EXPECT_EQ(listed_names(view), (std::vector<std::string>{"big", "just_above", "tiny", "<merged 2>"}));
  const ViewNode& merged = view.children.back();
  EXPECT_EQ(merged.size, 2500u);
  EXPECT_EQ(merged.display_name, "");
  EXPECT_FALSE(merged.dir);
  EXPECT_TRUE(merged.children.empty());
  EXPECT_EQ(view.children[1].wire_path, "/r/just_above");
}

TEST(BuildView, ListsAtMostFortyChildrenAndFoldsTheRest) {
  std::vector<NodeSpec> children;
  for (int i = 0; i < 50; ++i) children.push_back(file("f" + std::to_string(i), 1000 + static_cast<std::uint64_t>(i)));
  auto result = make_result("/r", children);
  ViewNode view = build_view(result.root(), native("/r"), 1, result.root().size(), PathRules::posix);
  ASSERT_EQ(view.children.size(), 41u);
  EXPECT_EQ(view.children[39].display_name, "f39");
  std::uint64_t rest = 0;
  for (int i = 40; i < 50; ++i) rest += 1000 + static_cast<std::uint64_t>(i);
  EXPECT_EQ(view.children[40].merged, 10u);
  EXPECT_EQ(view.children[40].size, rest);
}

// By disk size the order and the folding differ from the tree's (which is
// by file size): a sparse image sinks, a preallocated empty file rises, and
// the threshold comes from the folder's disk total.
TEST(BuildView, InDiskMeasureListsAndFoldsByDiskSize) {
  AppState state;
  // Tree order is by file size; disk sizes in the second column.
  state.store_result(make_result(
      "/r", {file("image", 900'000, 4'096), folder("photos", {file("p1", 60'000, 8'192), file("p2", 30'000, 86'016)}),
             file("notes", 9'000, 12'288), file("smalldisk", 5'000, 2'048), file("prealloc", 0, 800'000)}));
  // Disk total 912,640: threshold 2281, so "smalldisk" folds; by file size
  // (1,004,000: threshold 2510) it is listed and "prealloc" folds.
  struct Case {
    std::optional<Measure> measure;
    std::vector<std::string> top;
    std::vector<std::uint64_t> sizes;
    std::vector<std::string> in_photos;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"image", "photos", "notes", "smalldisk"}, {900'000, 90'000, 9'000, 5'000}, {"p1", "p2"}},
      {Measure::size, {"image", "photos", "notes", "smalldisk"}, {900'000, 90'000, 9'000, 5'000}, {"p1", "p2"}},
      {Measure::disk,
       {"prealloc", "photos", "notes", "image", "<merged 1>"},
       {800'000, 94'208, 12'288, 4'096, 2'048},
       {"p2", "p1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measure ? static_cast<int>(*c.measure) : -1);
    auto outcome = c.measure ? get_view(state, native("/r"), 2, std::nullopt, PathRules::posix, *c.measure)
                             : get_view(state, native("/r"), 2, std::nullopt, PathRules::posix);
    ASSERT_TRUE(std::holds_alternative<ViewNode>(outcome));
    const ViewNode& view = std::get<ViewNode>(outcome);
    EXPECT_EQ(view.size, c.measure == Measure::disk ? 912'640u : 1'004'000u);
    EXPECT_EQ(listed_names(view), c.top);
    std::vector<std::uint64_t> sizes;
    for (const auto& child : view.children) sizes.push_back(child.size);
    EXPECT_EQ(sizes, c.sizes);
    const auto photos = std::find_if(view.children.begin(), view.children.end(),
                                     [](const ViewNode& n) { return n.display_name == "photos"; });
    ASSERT_NE(photos, view.children.end());
    EXPECT_EQ(listed_names(*photos), c.in_photos);
    EXPECT_EQ(photos->children.at(0).wire_path, "/r/photos/" + c.in_photos[0]);
  }
}

// A wide folder whose disk order is the reverse of its tree order: the forty
// largest by disk size are listed (largest first, equal sizes in tree
// order), and its folded page holds exactly the others, in tree order.
TEST(BuildView, InDiskMeasurePicksTheFortyLargestAndPagesTheRest) {
  std::vector<NodeSpec> children;
  for (int i = 0; i < 50; ++i) {
    const auto n = static_cast<std::uint64_t>(i);
    // f48 and f49 share a disk size.
    children.push_back(file("f" + std::to_string(i), 100'000 - n, 1'000 + 10 * std::min<std::uint64_t>(n, 48)));
  }
  auto result = make_result("/r", children);
  const ScanNode& root = result.root();
  ViewNode view = build_view(root, native("/r"), 1, root.disk_size(), PathRules::posix, Measure::disk);
  std::vector<std::string> want = {"f48", "f49"};
  for (int i = 47; i >= 10; --i) want.push_back("f" + std::to_string(i));
  want.push_back("<merged 10>");
  EXPECT_EQ(listed_names(view), want);
  std::uint64_t folded = 0;
  for (std::uint64_t i = 0; i < 10; ++i) folded += 1'000 + 10 * i;
  EXPECT_EQ(view.children.back().size, folded);

  ViewNode page = build_folded_page(root, native("/r"), FoldedPage{2, 5}, PathRules::posix, Measure::disk);
  EXPECT_EQ(listed_names(page), (std::vector<std::string>{"f2", "f3", "f4", "f5", "f6", "<merged 3>"}));
  EXPECT_EQ(page.children[0].size, 1'020u);
  EXPECT_EQ(page.children.back().size, 1'070u + 1'080u + 1'090u);
}

// 300 files of one disk size in a tree ordered by file size: the view by
// disk size lists the first 40 by name, whatever their place in the tree.
TEST(BuildView, InDiskMeasureEqualSizesListTheFirstByName) {
  std::vector<NodeSpec> children;
  for (int i = 299; i >= 0; --i) {
    char name[8];
    std::snprintf(name, sizeof name, "f%03d", i);
    children.push_back(file(name, 1'000 + static_cast<std::uint64_t>(i), 4096));
  }
  auto result = make_result("/r", children);
  const ScanNode& root = result.root();
  ViewNode view = build_view(root, native("/r"), 1, root.disk_size(), PathRules::posix, Measure::disk);
  std::vector<std::string> want;
  for (int i = 0; i < 40; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "f%03d", i);
    want.push_back(name);
  }
  want.push_back("<merged 260>");
  EXPECT_EQ(listed_names(view), want);
}

TEST(BuildView, MergedEntryCountsZeroSizedItemsButNeedsSomeBytes) {
  auto zero_and_hundred = make_result("/r", {file("big", 1'000'000), file("zero", 0), file("hundred", 100)});
  ViewNode view = build_view(zero_and_hundred.root(), native("/r"), 6, 1'000'100, PathRules::posix);
  EXPECT_EQ(listed_names(view), (std::vector<std::string>{"big", "<merged 2>"}));
  EXPECT_EQ(view.children.back().size, 100u);

  auto only_zeros = make_result("/r", {folder("a"), folder("b", {folder("c")})});
  ViewNode empty = build_view(only_zeros.root(), native("/r"), 6, 1, PathRules::posix);
  EXPECT_TRUE(empty.children.empty());
  EXPECT_EQ(empty.size, 0u);
}

TEST(BuildView, DepthCountsLevelsAndTheThresholdIsTheViewedFolders) {
  // Below "a", "a1" (3000) is small for "a" but large for the root's 1,000,000.
  auto result =
      make_result("/r", {folder("a", {folder("a1", {file("deep", 3000)}), file("a2", 2000)}), file("rest", 995'000)});
  const ScanNode& root = result.root();
  struct Case {
    std::uint32_t depth;
    std::vector<std::string> top;
    std::size_t a_children;
  };
  for (const Case& c : std::vector<Case>{{0, {}, 0}, {1, {"rest", "a"}, 0}, {2, {"rest", "a"}, 2}}) {
    SCOPED_TRACE(c.depth);
    // Children in tree order: the fixture keeps "a" first.
    ViewNode view = build_view(root, native("/r"), c.depth, root.size(), PathRules::posix);
    EXPECT_EQ(view.size, 1'000'000u);
    std::vector<std::string> top = listed_names(view);
    std::sort(top.begin(), top.end());
    std::vector<std::string> want = c.top;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(top, want);
    if (!view.children.empty()) {
      EXPECT_TRUE(view.children[0].dir);
      EXPECT_EQ(view.children[0].size, 5000u);
      EXPECT_EQ(view.children[0].children.size(), c.a_children);
    }
  }
  // "a2" (2000) is below the root's threshold: folded even two levels down.
  ViewNode deep = build_view(root, native("/r"), 3, root.size(), PathRules::posix);
  EXPECT_EQ(listed_names(deep.children[0]), (std::vector<std::string>{"a1", "<merged 1>"}));
  EXPECT_EQ(listed_names(deep.children[0].children[0]), (std::vector<std::string>{"deep"}));
  EXPECT_EQ(deep.children[0].children[0].children[0].wire_path, "/r/a/a1/deep");
}

TEST(BuildView, AHugeDepthOnAVeryDeepTreeStopsAtTheCap) {
  // A chain of single folders, each holding everything below it, so every
  // level is listed: the worst case for a view's size and its recursion.
  constexpr int LEVELS = 5000;
  ScanTree tree;
  NodeArena& arena = tree.arena();
  ScanNode* level = &tree.root();
  *level = ScanNode::folder(arena.copy_name("/chain"));
  for (int i = 0; i < LEVELS; ++i) {
    auto kids = arena.new_children(1);
    kids[0] = ScanNode::folder(arena.copy_name("d"));
    level->set_children(kids);
    level->set_size(1);
    level = &kids[0];
  }
  auto leaf = arena.new_children(1);
  leaf[0] = ScanNode::file(arena.copy_name("f"), 1);
  level->set_children(leaf);
  level->set_size(1);

  ViewNode view = build_view(tree.root(), native("/chain"), 4294967295u, 1, PathRules::posix);
  std::uint32_t levels = 0;
  for (const ViewNode* v = &view; !v->children.empty(); v = &v->children.front()) ++levels;
  EXPECT_EQ(levels, MAX_VIEW_DEPTH);
}

TEST(BuildView, SizesNearTheTopOfTheRangeSaturateInsteadOfWrapping) {
  constexpr std::uint64_t HUGE_SIZE = UINT64_MAX / 2;  // sparse files can claim this much
  std::vector<NodeSpec> children = {file("listed", UINT64_MAX - 10)};
  for (int i = 0; i < 40; ++i) children.push_back(file("big" + std::to_string(i), 1));
  children.push_back(file("x", HUGE_SIZE));
  children.push_back(file("y", HUGE_SIZE));
  children.push_back(file("z", HUGE_SIZE));
  auto result = make_result("/r", children);
  ViewNode view = build_view(result.root(), native("/r"), 1, UINT64_MAX, PathRules::posix);
  ASSERT_EQ(view.children.back().merged, 43u);
  EXPECT_EQ(view.children.back().size, UINT64_MAX);
}

#ifndef _WIN32
// Linux names are free bytes; on Windows they are WTF-8 (see the test above).
TEST(BuildView, NamesAreReadableAndPathsAreTheWireFormOfTheNativeBytes) {
  auto result = make_result("/r\xff", {file("a\xfe", 10), file("a\xef\xbf\xbd", 5)});
  ViewNode view = build_view(result.root(), native("/r\xff"), 1, 15, PathRules::posix);
  EXPECT_EQ(view.display_name, "/r\xef\xbf\xbd");
  EXPECT_EQ(view.wire_path, to_wire("/r\xff"));
  ASSERT_EQ(view.children.size(), 2u);
  // Both names read the same; their paths stay apart and lead back to each.
  EXPECT_EQ(view.children[0].display_name, view.children[1].display_name);
  EXPECT_NE(view.children[0].wire_path, view.children[1].wire_path);
  EXPECT_EQ(from_wire(view.children[0].wire_path)->bytes(), "/r\xff/a\xfe");
  EXPECT_EQ(from_wire(view.children[1].wire_path)->bytes(), "/r\xff/a\xef\xbf\xbd");
}
#endif

TEST(FoldedPage, ListsWhatTheMergedEntryHoldsPageByPage) {
  // 39 listed large items; folded: six by position (after the 40th) and
  // three by size, in tree order (a small one sits where a removal left it).
  std::vector<NodeSpec> children;
  for (int i = 0; i < 45; ++i) children.push_back(file("big" + std::to_string(i), 100'000));
  children.insert(children.begin() + 3, file("small-a", 1));
  children.push_back(file("small-b", 2));
  children.push_back(folder("small-dir"));
  auto result = make_result("/r", children);
  const ScanNode& root = result.root();
  const std::vector<std::string> folded = {"small-a", "big39", "big40",   "big41",    "big42",
                                           "big43",   "big44", "small-b", "small-dir"};
  ViewNode ordinary = build_view(root, native("/r"), 1, root.size(), PathRules::posix);
  ASSERT_EQ(ordinary.children.back().merged, folded.size());

  struct Case {
    std::uint32_t offset, limit;
    std::vector<std::string> names;  // then "<merged N>" for what is left
  };
  for (const Case& c : std::vector<Case>{
           {0, 3, {"small-a", "big39", "big40", "<merged 6>"}},
           {3, 3, {"big41", "big42", "big43", "<merged 3>"}},
           {6, 3, {"big44", "small-b", "small-dir"}},
           {9, 3, {}},
           {100, 3, {}},
           {0, 4294967295u, folded},
       }) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.limit);
    ViewNode page = build_folded_page(root, native("/r"), FoldedPage{c.offset, c.limit}, PathRules::posix);
    EXPECT_EQ(page.wire_path, "/r");
    EXPECT_EQ(listed_names(page), c.names);
    for (const auto& item : page.children) EXPECT_TRUE(item.children.empty());
  }
  ViewNode first = build_folded_page(root, native("/r"), FoldedPage{0, 3}, PathRules::posix);
  EXPECT_EQ(first.children[0].wire_path, "/r/small-a");
  EXPECT_EQ(first.children.back().size, 4u * 100'000 + 2);
}

// Windows names may hold unpaired surrogates (kept as WTF-8 in the tree):
// their paths travel as text, stay apart from a name that differs only
// there, and lead back to their own item.
TEST(GetView, WindowsNamesWithUnpairedSurrogatesLeadBackToTheirOwnItem) {
  AppState state;
  const std::string lone = utf16_to_wtf8(u"a\xD800z"), replaced = "a\xEF\xBF\xBDz";
  state.store_result(
      make_result("C:\\", {folder(lone, {file("in-lone", 30)}), folder(replaced, {file("in-replaced", 20)})}));
  auto root = get_view(state, native("C:\\"), 1, std::nullopt, PathRules::windows);
  ASSERT_TRUE(std::holds_alternative<ViewNode>(root));
  const std::vector<ViewNode>& children = std::get<ViewNode>(root).children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_NE(children[0].wire_path, children[1].wire_path);
  const char* inner[] = {"in-lone", "in-replaced"};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string& wire = children[i].wire_path;
    EXPECT_TRUE(is_valid_utf8(wire)) << i;
    auto path = from_wire(wire, NativeForm::wtf8);
    ASSERT_TRUE(path.has_value()) << i;
    auto again = get_view(state, *path, 1, std::nullopt, PathRules::windows);
    ASSERT_TRUE(std::holds_alternative<ViewNode>(again)) << i;
    EXPECT_EQ(std::get<ViewNode>(again).wire_path, wire);
    EXPECT_EQ(std::get<ViewNode>(again).children.at(0).display_name, inner[i]);
  }
}

TEST(GetView, AnswersFromTheHeldTreeOrWithTheCodes) {
  AppState state;
  auto before = get_view(state, native("C:\\"), 6, std::nullopt, PathRules::windows);
  ASSERT_TRUE(std::holds_alternative<CommandError>(before));
  EXPECT_EQ(std::get<CommandError>(before).text, "NOT_SCANNED");

  state.store_result(make_result("C:\\", {folder("Users", {file("a", 10), file("b", 30)}), file("f", 5)}));
  struct Case {
    std::string_view path;
    std::string answer;  // the view's path, or the error text
  };
  const std::vector<Case> cases = {
      {"C:\\", "C:\\"},         {"c:\\Users\\", "C:\\Users"},    {"C:/Users", "C:\\Users"}, {"C:\\users", "NO_NODE"},
      {"D:\\Other", "NO_NODE"}, {"C:\\Users\\..\\f", "NO_NODE"}, {"C:\\f", "C:\\f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto outcome = get_view(state, native(c.path), 6, std::nullopt, PathRules::windows);
    auto* view = std::get_if<ViewNode>(&outcome);
    EXPECT_EQ(view ? view->wire_path : std::get<CommandError>(outcome).text, c.answer);
  }
  const auto file_view = std::get<ViewNode>(get_view(state, native("C:\\f"), 6, std::nullopt, PathRules::windows));
  EXPECT_FALSE(file_view.dir);
  EXPECT_TRUE(file_view.children.empty());

  // An empty folder: the threshold works from a total of 1, nothing listed.
  state.store_result(make_result("/e", {folder("sub")}));
  const auto empty = std::get<ViewNode>(get_view(state, native("/e"), 6, std::nullopt, PathRules::posix));
  EXPECT_EQ(empty.size, 0u);
  EXPECT_TRUE(empty.children.empty());
}

}  // namespace
}  // namespace quillmoor

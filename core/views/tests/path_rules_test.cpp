/*
 * Table-driven checks of the path functions and of the two tree operations that rest on them. The
 * rule set is passed explicitly wherever a function takes one, so the Windows and posix rules are
 * both exercised on whichever platform runs the tests. The text functions come first: splitting,
 * relating, joining and the absolute forms. Lookup and removal then apply the same rules to small
 * trees from make_result, where sizes and child order can be worked out by hand. The tests build
 * their own trees and share no state.
 */
#include "core/views/path_rules.hpp"

#include <utility>

#include <gtest/gtest.h>

#include <optional>

#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

using testing::file;
using testing::folder;
using testing::make_result;
using testing::native;

// Copies the names out of the views split_path returns, so the result can be compared with a
// vector of strings and no longer depends on the text behind `path`.
std::vector<std::string> names_of(std::string_view path, PathRules rules) {
  auto parts = split_path(path, rules);
  return {parts.names.begin(), parts.names.end()};
}

struct SplitCase {
  PathRules rules;
  std::string_view path;
  std::string prefix;
  bool has_root;
  std::vector<std::string> names;
};

// Prefix and root are separate facts: "C:Data" has a prefix but no root, "\Data" a root but no
// prefix. A digit makes no drive, so "1:\x" splits into the names "1:" and "x". The same backslash
// that separates under the Windows rules stays inside the posix name "a\b".
TEST(PathRules, SplitsByEachPlatformsRules) {
  const std::vector<SplitCase> cases = {
      {PathRules::windows, "C:\\", "C:", true, {}},
      {PathRules::windows, "c:\\Users\\", "C:", true, {"Users"}},
      {PathRules::windows, "C:/Users", "C:", true, {"Users"}},
      {PathRules::windows, "C:\\\\Users//Me\\.\\Docs\\", "C:", true, {"Users", "Me", "Docs"}},
      {PathRules::windows, "C:\\Users\\..\\Windows", "C:", true, {"Users", "..", "Windows"}},
      {PathRules::windows, "C:", "C:", false, {}},
      {PathRules::windows, "C:Data", "C:", false, {"Data"}},
      {PathRules::windows, "\\Data", "", true, {"Data"}},
      {PathRules::windows, "Data\\x", "", false, {"Data", "x"}},
      {PathRules::windows, "1:\\x", "", false, {"1:", "x"}},
      {PathRules::windows, "", "", false, {}},
      {PathRules::posix, "/", "", true, {}},
      {PathRules::posix, "/home//me/./a\\b/", "", true, {"home", "me", "a\\b"}},
      {PathRules::posix, "/a/../b", "", true, {"a", "..", "b"}},
      {PathRules::posix, "C:/x", "", false, {"C:", "x"}},
      {PathRules::posix, "rel/x", "", false, {"rel", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    // The names in `parts` are views into `c.path`, which stays valid because the table outlives
    // the loop.
    auto parts = split_path(c.path, c.rules);
    EXPECT_EQ(parts.prefix, c.prefix);
    EXPECT_EQ(parts.has_root, c.has_root);
    EXPECT_EQ(names_of(c.path, c.rules), c.names);
  }
}

struct RelativeCase {
  PathRules rules;
  std::string_view base;
  std::string_view path;
  // Nothing means `path` is not at or below `base`; an empty list means both name the same place.
  // The two must not be confused, since a caller treats the second as the base itself.
  std::optional<std::vector<std::string>> rest;
};

// Matching goes by whole components and not by text: "C:\DataX" starts with the characters of
// "C:\Data", yet its first name differs, so it is not below it. Only the drive letter ignores
// case.
TEST(PathRules, RelativeNamesNeedTheWholeBaseAsALeadingPart) {
  using V = std::vector<std::string>;
  const std::vector<RelativeCase> cases = {
      {PathRules::windows, "C:\\", "c:\\Users\\", V{"Users"}},
      {PathRules::windows, "C:\\", "C:/Users", V{"Users"}},
      {PathRules::windows, "D:\\Data\\", "D:\\Data", V{}},
      {PathRules::windows, "D:\\Data", "D:\\Data\\Photos\\x.jpg", V{"Photos", "x.jpg"}},
      {PathRules::windows, "C:\\", "D:\\Other", std::nullopt},
      {PathRules::windows, "C:\\Data", "C:\\data\\x", std::nullopt},  // names keep their case
      {PathRules::windows, "C:\\Data", "C:\\DataX", std::nullopt},
      {PathRules::windows, "C:\\Data", "C:Data", std::nullopt},  // drive-relative is another path
      {PathRules::windows, "C:\\Data\\x", "C:\\Data", std::nullopt},
      {PathRules::posix, "/home/me", "/home/me/", V{}},
      {PathRules::posix, "/home/me", "//home//me/./a", V{"a"}},
      {PathRules::posix, "/home/me", "home/me/a", std::nullopt},
      {PathRules::posix, "/home/me", "/home/Me/a", std::nullopt},
      {PathRules::posix, "/home/me", "/home/me\\a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " | " + std::string(c.path));
    auto rest = relative_names(c.base, c.path, c.rules);
    // Has to be an ASSERT: when both sides agree on having a value, `*c.rest` below is valid to
    // read.
    ASSERT_EQ(rest.has_value(), c.rest.has_value());
    if (rest) {
      EXPECT_EQ(std::vector<std::string>(rest->begin(), rest->end()), *c.rest);
    }
  }
}

TEST(PathRules, JoinInsertsOneSeparatorWhereNeeded) {
  struct Case {
    PathRules rules;
    std::string_view path, name, joined;
  };
  // The rule set decides what counts as a trailing separator. On posix "/home\" ends in an
  // ordinary byte and still gets a "/", and "C:" is a plain name, giving "C:/x", while Windows
  // leaves "C:" unseparated.
  const std::vector<Case> cases = {
      {PathRules::windows, "C:\\", "Users", "C:\\Users"},
      {PathRules::windows, "C:", "Users", "C:Users"},
      {PathRules::windows, "D:\\Data", "Photos", "D:\\Data\\Photos"},
      {PathRules::windows, "D:/Data/", "Photos", "D:/Data/Photos"},
      {PathRules::windows, "", "x", "x"},
      {PathRules::windows, "Data", "x", "Data\\x"},
      {PathRules::posix, "/", "home", "/home"},
      {PathRules::posix, "/home", "me", "/home/me"},
      {PathRules::posix, "/home\\", "me", "/home\\/me"},
      {PathRules::posix, "C:", "x", "C:/x"},
      {PathRules::posix, "", "x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.path, c.name, c.rules), c.joined) << c.path << " + " << c.name;
}

TEST(PathRules, OnlyPathsThatNameOnePlaceWhateverTheCurrentFolderAreAbsolute) {
  struct Case {
    const char* path;
    bool posix, windows;
  };
  // "//server/share" is the row where both answers are true: on posix it simply starts at the
  // root, on Windows forward slashes serve for a UNC path too.
  for (const Case& c : {
           Case{"", false, false},
           Case{".", false, false},
           Case{"..", false, false},
           Case{"a/b", false, false},
           Case{"./x", false, false},
           Case{"C:x", false, false},  // relative to that drive's current folder
           Case{"C:", false, false},
           Case{"/home/a", true, false},            // on Windows: the current drive's root
           Case{"\\\\server\\share", false, true},  // UNC
           Case{"//server/share", true, true},
           Case{"C:\\", false, true},
           Case{"c:/Users", false, true},
       }) {
    EXPECT_EQ(is_absolute(c.path, PathRules::posix), c.posix) << c.path;
    EXPECT_EQ(is_absolute(c.path, PathRules::windows), c.windows) << c.path;
  }
}

TEST(PathRules, ABareDriveBecomesItsRootAndNothingElseChanges) {
  struct Case {
    PathRules rules;
    std::string_view path, normalised;
  };
  // The drive rule's own cases are with it in core/base; here, that the
  // rule set decides whether it applies.
  const std::vector<Case> cases = {
      {PathRules::windows, "C:", "C:\\"},
      {PathRules::posix, "C:", "C:"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_drive_root(c.path, c.rules), c.normalised) << c.path;

  // Joined to the normalised root, a name names the item on that drive's
  // root, and a scan stored under it is found by the page's spelling.
  EXPECT_EQ(join_path(with_drive_root("C:", PathRules::windows), "Users", PathRules::windows), "C:\\Users");
  // The tree is stored under "C:\" and asked for as "c:\Users". Stored under a plain "C:" it would
  // have no root component, and the rooted request would not match.
  auto result = make_result(with_drive_root("C:", PathRules::windows), {folder("Users", {})});
  EXPECT_TRUE(locate_folder(result, native("c:\\Users"), PathRules::windows));
}

// The rows fall into three groups: drive and UNC paths that are rewritten, paths already in a
// prefixed form that come back as they are, and the rest, which give nothing. The upper-cased
// drive letter and the dropped trailing separator show that the output is rebuilt from components.
TEST(PathRules, TheExtendedLengthFormIsOnlyGivenToAbsoluteNormalisedPaths) {
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"C:\\", "\\\\?\\C:\\"},
      {"c:\\Users\\me", "\\\\?\\C:\\Users\\me"},
      {"C:/Users//me/./Docs/", "\\\\?\\C:\\Users\\me\\Docs"},
      {"\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
      {"//server/share", "\\\\?\\UNC\\server\\share"},
      {"\\\\?\\C:\\already", "\\\\?\\C:\\already"},
      {"\\\\.\\C:\\device", "\\\\.\\C:\\device"},
      {"\\\\server", std::nullopt},  // no share: names no place
      {"C:\\Users\\..\\Windows", std::nullopt},
      {"C:Data", std::nullopt},
      {"C:", std::nullopt},
      {"Data\\x", std::nullopt},
      {".\\x", std::nullopt},
      {"\\x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, form] : cases) EXPECT_EQ(extended_length_form(path), form) << path;
}

TEST(LocateFolder, FindsItemsWhateverSeparatorsAndDriveCaseThePageSends) {
  auto result = make_result("C:\\", {folder("Users", {file("a.txt", 5)}), file("pagefile.sys", 9)});
  struct Case {
    std::string_view request;
    std::optional<std::string> path;  // the rebuilt path, nothing for no node
  };
  // The last row goes one name past a file: "a.txt" is found, but it has no child "x", so the
  // lookup as a whole finds nothing instead of stopping at the file.
  const std::vector<Case> cases = {
      {"C:\\", "C:\\"},
      {"c:\\Users\\", "C:\\Users"},
      {"C:/Users", "C:\\Users"},
      {"C:\\.\\Users\\\\a.txt", "C:\\Users\\a.txt"},
      {"C:\\users", std::nullopt},
      {"C:\\Users\\..\\pagefile.sys", std::nullopt},
      {"D:\\Other", std::nullopt},
      {"C:\\Users\\a.txt\\x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    auto found = locate_folder(result, native(c.request), PathRules::windows);
    ASSERT_EQ(found.has_value(), c.path.has_value());
    if (found) {
      EXPECT_EQ(found->path.bytes(), *c.path);
    }
  }
  // Compares addresses, because the result must be the tree's own root node and not a copy of it.
  EXPECT_EQ(locate_folder(result, native("C:\\"), PathRules::windows)->node, &result.root());
}

// The stored root ends in "/", so joining "dup" must not add a second one. The two equal names are
// told apart by their contents: only the first folder holds "first".
TEST(LocateFolder, KeepsTheRootPathAsStoredAndTakesTheFirstOfEqualNames) {
  auto result = make_result("/srv/data/", {folder("dup", {file("first", 1)}), folder("dup", {file("second", 2)})});
  auto found = locate_folder(result, native("/srv/data/dup"), PathRules::posix);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path.bytes(), "/srv/data/dup");
  ASSERT_EQ(found->node->children().size(), 1u);
  EXPECT_EQ(found->node->children()[0].name(), "first");
}

TEST(RemovePath, LowersEveryFolderOnTheWayAndKeepsSiblingOrder) {
  // C:\ -> A (300) -> B (300) -> f (100), g (200); on disk f 4096, g 8192, z 0
  auto result =
      make_result("C:\\", {folder("A", {folder("B", {file("f", 100, 4096), file("g", 200, 8192)})}), file("z", 50)});
  // Removing f takes 100 from each folder above it: B and A go from 300 to 200, the root from 350
  // to 250. On disk 4096 + 8192 = 12288 drops by 4096 to 8192 for all three.
  EXPECT_EQ(remove_path(result.root(), native("C:\\"), native("C:\\A\\B\\f"), PathRules::windows), 100u);
  const ScanNode& a = result.root().children()[0];
  const ScanNode& b = a.children()[0];
  EXPECT_EQ(result.root().size(), 250u);
  EXPECT_EQ(a.size(), 200u);
  EXPECT_EQ(b.size(), 200u);
  // as_const gives the root pointer the same const type as the other two; with mixed pointer types
  // the braced list would not compile.
  for (const ScanNode* n : {&std::as_const(result.root()), &a, &b}) EXPECT_EQ(n->disk_size(), 8192u) << n->name();
  ASSERT_EQ(b.children().size(), 1u);
  EXPECT_EQ(b.children()[0].name(), "g");
  EXPECT_EQ(result.root().children()[1].size(), 50u);  // untouched sibling

  // A (now 200) keeps its place before a later, larger sibling? Make it so.
  auto sorted = make_result("/r", {folder("big", {file("x", 90), file("y", 10)}), file("mid", 60)});
  // "big" falls from 100 to 10 and is now smaller than "mid" with 60, yet stays first: removal
  // does not sort again. The root goes from 160 to 70.
  EXPECT_EQ(remove_path(sorted.root(), native("/r"), native("/r/big/x"), PathRules::posix), 90u);
  EXPECT_EQ(sorted.root().children()[0].name(), "big");
  EXPECT_EQ(sorted.root().children()[1].name(), "mid");
  EXPECT_EQ(sorted.root().size(), 70u);
}

TEST(RemovePath, RemovesNothingForPathsItDoesNotHold) {
  auto result = make_result("/r", {folder("A", {file("f", 10)}), file("g", 5)});
  // In order: the root itself in two spellings, a path outside it, a name in the wrong case, a
  // name that is absent, one through "..", and one without the leading "/". The ".." row would
  // reach the existing "g" if it were resolved, so a 0 there shows that it is not.
  const std::vector<std::string_view> misses = {"/r",           "/r/",       "/other/A", "/r/a/f",
                                                "/r/A/missing", "/r/A/../g", "r/A/f"};
  for (auto target : misses)
    EXPECT_EQ(remove_path(result.root(), native("/r"), native(target), PathRules::posix), 0u) << target;
  // A miss deep in the tree must not have lowered the folders already passed on the way: the sum
  // is still 10 + 5.
  EXPECT_EQ(result.root().size(), 15u);
  EXPECT_EQ(result.root().children().size(), 2u);
}

TEST(RemovePath, RemovesAWholeFolderAndNeverGoesBelowZero) {
  auto result = make_result("/r", {folder("A", {folder("B", {file("f", 10)}), file("g", 5)})});
  // Scanned sizes would make the root 15. With 8 set by hand, taking off B's 10 would wrap around
  // in unsigned arithmetic, so the expected result is 0; A still has its full 15 and ends at 5.
  result.root().set_size(8);  // a parent already smaller than the child (never by scans; still safe)
  result.root().set_disk_size(8);
  result.root().children()[0].children()[0].set_disk_size(4096);
  // Returns B's own size of 10, not the 8 by which the root could actually be lowered.
  EXPECT_EQ(remove_path(result.root(), native("/r"), native("/r/A/B"), PathRules::posix), 10u);
  EXPECT_EQ(result.root().size(), 0u);
  EXPECT_EQ(result.root().disk_size(), 0u);
  EXPECT_EQ(result.root().children()[0].size(), 5u);
  ASSERT_EQ(result.root().children()[0].children().size(), 1u);
  EXPECT_EQ(result.root().children()[0].children()[0].name(), "g");
}

}  // namespace
}  // namespace quillmoor

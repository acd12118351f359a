#include "core/scan/walker.hpp"

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/scan/tests/test_tree.hpp"

namespace quillmoor {
namespace {

using testing::child;
using testing::child_names;
using testing::count_tree;
using testing::TempTree;
using Names = std::vector<std::string>;

struct WalkCase {
  const char* label;
  std::function<void(const TempTree&)> build;
  Names root_children;     // in order (ties avoided by the fixtures)
  std::uint64_t root_size;
  std::uint64_t files;
  std::uint64_t dirs;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.label; }

class WalkCases : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkCases, BuildsTheExpectedTree) {
  const WalkCase& c = GetParam();
  TempTree t;
  c.build(t);
  ScanControl control;
  ScanTree tree = walk_directory(t.path(), control);
  const ScanNode& root = tree.root();
  EXPECT_TRUE(root.is_dir());
  EXPECT_EQ(child_names(root), c.root_children);
  EXPECT_EQ(root.size(), c.root_size);
  EXPECT_EQ(control.files.load(), c.files);
  EXPECT_EQ(control.dirs.load(), c.dirs);
  // Whatever the tree, the counters must agree with it.
  auto counts = count_tree(root);
  EXPECT_EQ(control.bytes.load(), root.size());
  EXPECT_EQ(control.files.load(), counts.files);
  EXPECT_TRUE(counts.sizes_consistent);
  EXPECT_TRUE(counts.sorted);
}

std::string WalkCaseName(const ::testing::TestParamInfo<WalkCase>& param) { return param.param.label; }

INSTANTIATE_TEST_SUITE_P(
    Walker, WalkCases,
    ::testing::Values(
        WalkCase{"empty_folder", [](const TempTree&) {}, {}, 0, 0, 1},
        WalkCase{"sizes_sum_and_sort_largest_first",
                 [](const TempTree& f) {
                   f.file("ten", 10);
                   f.file("thirty", 30);
                   f.file("twenty", 20);
                 },
                 {"thirty", "twenty", "ten"}, 60, 3, 1},
        WalkCase{"single_file", [](const TempTree& f) { f.file("only", 7); }, {"only"}, 7, 1, 1},
        WalkCase{"nested_folders_carry_totals",
                 [](const TempTree& f) {
                   f.file("a/b/c/deep", 1000);
                   f.file("a/x", 5);
                   f.file("top", 100);
                   f.dir("empty");
                 },
                 {"a", "top", "empty"}, 1105, 3, 5},
        WalkCase{"symlinks_leave_no_trace",
                 [](const TempTree& f) {
                   f.file("real/data", 50);
                   f.symlink("real", "link_to_folder");
                   f.symlink("real/data", "link_to_file");
                   f.symlink("/nonexistent/target", "dangling");
                 },
                 {"real"}, 50, 1, 2},
        WalkCase{"hidden_entries_count",
                 [](const TempTree& f) {
                   f.file(".hidden", 40);
                   f.file(".config/settings", 2);
                 },
                 {".hidden", ".config"}, 42, 2, 2},
        WalkCase{"large_logical_length_of_sparse_file",
                 [](const TempTree& f) { f.file("sparse", 5ull << 40); }, {"sparse"}, 5ull << 40, 1, 1},
        WalkCase{"special_files_are_files",
                 [](const TempTree& f) { ASSERT_EQ(::mkfifo(f.at("pipe").c_str(), 0600), 0); }, {"pipe"}, 0, 1, 1}),
    WalkCaseName);

TEST(Walker, NamesTheRootAfterItsLastComponent) {
  struct Case {
    std::string path;
    std::string name;
  };
  TempTree t;
  t.dir("Photos");
  for (const Case& c : {Case{t.at("Photos"), "Photos"}, Case{t.at("Photos") + "/", "Photos"}, Case{"/", "/"}}) {
    ScanControl control;
    control.cancel();  // naming needs no walk
    EXPECT_EQ(walk_directory(c.path, control).root().name(), c.name) << c.path;
  }
}

TEST(Walker, RootThatCannotBeListedIsAnEmptyUncountedFolder) {
  TempTree t;
  t.file("plain", 12);
  for (const std::string& path : {t.at("missing"), t.at("plain"), std::string(), t.at("plain") + "/x"}) {
    ScanControl control;
    ScanTree tree = walk_directory(path, control);
    EXPECT_TRUE(tree.root().is_dir()) << path;
    EXPECT_TRUE(tree.root().children().empty()) << path;
    EXPECT_EQ(tree.root().size(), 0u) << path;
    EXPECT_EQ(control.dirs.load(), 0u) << path;
    EXPECT_EQ(control.files.load(), 0u) << path;
  }
}

TEST(Walker, NamesKeepTheFileSystemsOwnBytes) {
  // Display text is made at the edges; the tree must keep the bytes, or two
  // names differing only in invalid bytes could no longer be told apart.
  TempTree t;
  const std::string bad1 = std::string("bad\xff\xfe") + "name";
  const std::string bad2 = std::string("bad\xfe\xff") + "name";
  const std::string root = std::string("r\x80oot");
  t.file(root + "/" + bad1, 3);
  t.file(root + "/" + bad2, 2);
  t.file(root + "/ok-\xc3\xa9t\xc3\xa9", 1);
  ScanControl control;
  ScanTree tree = walk_directory(t.at(root), control);
  EXPECT_EQ(tree.root().name(), root);
  EXPECT_EQ(child_names(tree.root()), (Names{bad1, bad2, "ok-\xc3\xa9t\xc3\xa9"}));
}

TEST(Walker, InvalidUtf8FolderIsStillDescended) {
  TempTree t;
  t.file(std::string("dir\x80") + "/inside", 9);
  ScanControl control;
  ScanTree tree = walk_directory(t.path(), control);
  ASSERT_EQ(tree.root().children().size(), 1u);
  EXPECT_EQ(tree.root().children()[0].size(), 9u);
  EXPECT_EQ(control.dirs.load(), 2u);
}

TEST(Walker, CancelledBeforeTheCallGivesOneEmptyNode) {
  TempTree t;
  t.file("a/b", 10);
  ScanControl control;
  control.cancel();
  ScanTree tree = walk_directory(t.path(), control);
  EXPECT_TRUE(tree.root().children().empty());
  EXPECT_EQ(control.files.load() + control.dirs.load() + control.bytes.load(), 0u);
}

TEST(Walker, CancelledDuringTheWalkGivesAConsistentPartialTree) {
  TempTree t;
  for (int i = 0; i < 300; ++i)
    for (int j = 0; j < 5; ++j) t.file("d" + std::to_string(i) + "/s" + std::to_string(j) + "/f", 1 + i);
  ScanControl control;
  std::thread canceller([&] {
    while (control.dirs.load() < 50) std::this_thread::yield();
    control.cancel();
  });
  ScanTree tree = walk_directory(t.path(), control);
  canceller.join();
  auto counts = count_tree(tree.root());
  // On a busy machine the walk may finish before the flag is seen; the
  // invariants below must hold for a partial tree and a whole one alike.
  EXPECT_LE(control.dirs.load(), 1 + 300 + 1500u);
  EXPECT_EQ(control.files.load(), counts.files);
  EXPECT_EQ(control.bytes.load(), tree.root().size());
  EXPECT_TRUE(counts.sizes_consistent);
}

// Runs a walk with the soft descriptor limit lowered to 1,024 (the usual
// default), whatever this machine's limit is.
ScanTree walk_with_descriptor_limit(const std::string& path, ScanControl& control) {
  struct rlimit old {};
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 1024);
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  ScanTree tree = walk_directory(path, control);
  ::setrlimit(RLIMIT_NOFILE, &old);
  return tree;
}

TEST(Walker, DeepChainsStayWithinStackAndDescriptorLimits) {
  // 10,000 levels is far past PATH_MAX and ten times the descriptor limit:
  // the walk must neither recurse on the stack nor keep a descriptor per
  // level, even when every level has a sub-folder still waiting its turn.
  constexpr int kDepth = 10'000;
  for (const char* sibling : {"", "side"}) {
    TempTree t;
    t.chain("c", kDepth, "d", 77, sibling);
    ScanControl control;
    ScanTree tree = walk_with_descriptor_limit(t.path(), control);
    const std::uint64_t folders = kDepth + 2u + (*sibling != 0 ? kDepth : 0u);
    EXPECT_EQ(tree.root().size(), 77u) << sibling;
    EXPECT_EQ(control.dirs.load(), folders) << sibling;
    EXPECT_EQ(control.files.load(), 1u) << sibling;
    EXPECT_EQ(count_tree(tree.root()).folders, folders) << sibling;
  }
}

TEST(Walker, MountPointIsSkipped) {
  TempTree t;
  t.file("plain", 10);
  t.dir("mnt");
  if (::mount("none", t.at("mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  t.file("mnt/inside", 1000);
  ScanControl control;
  ScanTree tree = walk_directory(t.path(), control);
  ::umount2(t.at("mnt").c_str(), MNT_DETACH);
  EXPECT_EQ(child_names(tree.root()), Names{"plain"});
  EXPECT_EQ(tree.root().size(), 10u);
}

TEST(Walker, MatchesACountOfTheSameTreeBySize) {
  TempTree t;
  std::uint64_t want = 0;
  for (int i = 0; i < 40; ++i) {
    std::string d = "lvl" + std::to_string(i % 7) + "/sub" + std::to_string(i);
    for (int j = 0; j < 30; ++j) {
      t.file(d + "/file" + std::to_string(j), static_cast<std::uint64_t>(i * 31 + j));
      want += static_cast<std::uint64_t>(i * 31 + j);
    }
  }
  ScanControl control;
  ScanTree tree = walk_directory(t.path(), control);
  EXPECT_EQ(tree.root().size(), want);
  EXPECT_EQ(control.files.load(), 1200u);
  EXPECT_EQ(control.dirs.load(), 1u + 7u + 40u);
}

TEST(Walker, LargeFolderMeasuredAcrossThePoolKeepsEveryEntry) {
  // Enough entries that their metadata calls are spread over the workers.
  TempTree t;
  std::uint64_t want = 0;
  for (int i = 1; i <= 1500; ++i) {
    t.file("big/f" + std::to_string(i), static_cast<std::uint64_t>(i));
    want += static_cast<std::uint64_t>(i);
  }
  t.dir("big/sub");
  ScanControl control;
  ScanTree tree = walk_directory(t.at("big"), control);
  auto counts = count_tree(tree.root());
  EXPECT_EQ(tree.root().children().size(), 1501u);
  EXPECT_EQ(tree.root().size(), want);
  EXPECT_EQ(control.files.load(), 1500u);
  EXPECT_EQ(control.dirs.load(), 2u);
  EXPECT_TRUE(counts.sorted);
}

TEST(FinalComponent, TakesTheLastNameOrTheWholePath) {
  struct Case {
    std::string_view path, want;
  };
  for (const Case& c : {Case{"/home/user", "user"}, Case{"/home/user/", "user"}, Case{"/", "/"}, Case{"", ""},
                        Case{"rel", "rel"}, Case{"/a/..", "/a/.."}, Case{"a\\b", "a\\b"}}) {
    EXPECT_EQ(final_component(c.path), c.want) << c.path;
  }
}

}  // namespace
}  // namespace quillmoor

#include "core/scan/walker.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/scan/directory_listing.hpp"
#include "core/scan/process_limits.hpp"
#include "core/scan/scan_runs.hpp"
#include "core/scan/tests/test_tree.hpp"
#include "core/scan/work_pool.hpp"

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
  Names root_children;  // in order (ties avoided by the fixtures)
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
  EXPECT_EQ(control.unreadable.load(), 0u);  // links and special files are no failures
  // Whatever the tree, the counters must agree with it.
  auto counts = count_tree(root);
  EXPECT_EQ(control.bytes.load(), root.size());
  EXPECT_EQ(control.files.load(), counts.files);
  EXPECT_TRUE(counts.sizes_consistent);
  EXPECT_TRUE(counts.sorted);
}

std::string walk_case_name(const ::testing::TestParamInfo<WalkCase>& param) { return param.param.label; }

INSTANTIATE_TEST_SUITE_P(
    Walker, WalkCases,
    ::testing::Values(WalkCase{"empty_folder", [](const TempTree&) {}, {}, 0, 0, 1},
                      WalkCase{"sizes_sum_and_sort_largest_first",
                               [](const TempTree& f) {
                                 f.file("ten", 10);
                                 f.file("thirty", 30);
                                 f.file("twenty", 20);
                               },
                               {"thirty", "twenty", "ten"},
                               60,
                               3,
                               1},
                      WalkCase{"single_file", [](const TempTree& f) { f.file("only", 7); }, {"only"}, 7, 1, 1},
                      WalkCase{"nested_folders_carry_totals",
                               [](const TempTree& f) {
                                 f.file("a/b/c/deep", 1000);
                                 f.file("a/x", 5);
                                 f.file("top", 100);
                                 f.dir("empty");
                               },
                               {"a", "top", "empty"},
                               1105,
                               3,
                               5},
                      WalkCase{"hidden_entries_count",
                               [](const TempTree& f) {
                                 f.file(".hidden", 40);
                                 f.file(".config/settings", 2);
                               },
                               {".hidden", ".config"},
                               42,
                               2,
                               2},
                      WalkCase{"large_logical_length_of_sparse_file",
                               [](const TempTree& f) { f.file("sparse", 5ull << 40); },
                               {"sparse"},
                               5ull << 40,
                               1,
                               1}),
    walk_case_name);

#ifndef _WIN32
// Symbolic links (Windows needs a privilege to make one) and special files.
INSTANTIATE_TEST_SUITE_P(WalkerLinux, WalkCases,
                         ::testing::Values(WalkCase{"symlinks_leave_no_trace",
                                                    [](const TempTree& f) {
                                                      f.file("real/data", 50);
                                                      f.symlink("real", "link_to_folder");
                                                      f.symlink("real/data", "link_to_file");
                                                      f.symlink("/nonexistent/target", "dangling");
                                                    },
                                                    {"real"},
                                                    50,
                                                    1,
                                                    2},
                                           WalkCase{"special_files_are_files",
                                                    [](const TempTree& f) {
                                                      ASSERT_EQ(::mkfifo(f.at("pipe").c_str(), 0600), 0);
                                                    },
                                                    {"pipe"},
                                                    0,
                                                    1,
                                                    1}),
                         walk_case_name);
#endif

TEST(Walker, NamesTheRootAfterItsLastComponent) {
  struct Case {
    std::string path;
    std::string name;
  };
  TempTree t;
  t.dir("Photos");
#ifdef _WIN32
  const Case system_root{"C:\\", "C:\\"};
#else
  const Case system_root{"/", "/"};
#endif
  for (const Case& c : {Case{t.at("Photos"), "Photos"}, Case{t.at("Photos") + "/", "Photos"}, system_root}) {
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
    EXPECT_EQ(control.unreadable.load(), 1u) << path;
    // Marked so, for an export to say, also once named by its full path.
    EXPECT_TRUE(tree.is_unreadable(tree.root())) << path;
    tree.rename_root("/full/path");
    EXPECT_TRUE(tree.is_unreadable(tree.root())) << path;
  }
}

// The tree's marks follow a folder by the address of its name: renaming the
// root moves each mark it has, and only that one.
TEST(Walker, RootMarksSurviveItsRenaming) {
  struct Case {
    bool unreadable;
    bool estimated;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    TempTree t;
    t.file("x", 1);
    ScanControl control;
    ScanTree tree = walk_directory(t.path(), control);
    const char* name = tree.root().name().data();
    tree.set_unreadable(c.unreadable ? std::vector<const char*>{name} : std::vector<const char*>{});
    tree.set_disk_estimated(c.estimated ? std::vector<const char*>{name} : std::vector<const char*>{});
    tree.rename_root("/full/path");
    EXPECT_EQ(tree.is_unreadable(tree.root()), c.unreadable);
    EXPECT_EQ(tree.is_disk_estimated(tree.root()), c.estimated);
    EXPECT_EQ(tree.disk_estimated_count(), c.estimated ? 1u : 0u);
  }
}

#ifndef _WIN32
// Linux names are bytes; Windows names are UTF-16 (their tests are in the
// Windows listing's).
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

#endif

TEST(Walker, CancelledBeforeTheCallGivesOneEmptyNode) {
  TempTree t;
  t.file("a/b", 10);
  ScanControl control;
  control.cancel();
  ScanTree tree = walk_directory(t.path(), control);
  EXPECT_TRUE(tree.root().children().empty());
  EXPECT_EQ(control.files.load() + control.dirs.load() + control.bytes.load() + control.unreadable.load(), 0u);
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
  EXPECT_EQ(control.unreadable.load(), 0u);  // left out for the cancel, not for want of rights
}

#ifndef _WIN32
// Descriptors, "..", and mounts: the Linux listing's own concerns.
// Lowers the soft descriptor limit for as long as it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    if (::getrlimit(RLIMIT_NOFILE, &old_) != 0) throw std::runtime_error("getrlimit");
    struct rlimit low = old_;
    low.rlim_cur = std::min(old_.rlim_cur, soft);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) throw std::runtime_error("setrlimit");
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  struct rlimit old_ {};
};

// Descriptors this process has open right now (the one used to count them
// included).
unsigned open_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  unsigned n = 0;
  while (const dirent* d = ::readdir(dir))
    if (d->d_name[0] != '.') ++n;
  ::closedir(dir);
  return n;
}

TEST(Walker, DeepChainsReachEveryFolderWithinTheDescriptorBudget) {
  // 100,000 levels is far past PATH_MAX and far more than any descriptor
  // limit: the walk must neither recurse on the stack nor keep a descriptor
  // per level (not even every so many levels), even when every level has a
  // sub-folder still waiting its turn, and it must still reach every folder.
  struct Limit {
    rlim_t soft;          // the process's descriptor limit during the walk
    unsigned budget = 0;  // the walk's own budget; 0: derived from the limit
  };
  struct Case {
    const char* label;
    int depth;
    const char* sibling;
    std::vector<Limit> limits;
  };
  const Case cases[] = {
      {"chain", 100'000, "", {{64}, {128}}},
      {"chain with a waiting sibling at every level", 10'000, "side", {{64}, {1024}}},
      // The root and one more folder may keep a descriptor: nearly the whole
      // tree is walked depth first by single threads.
      {"chain with siblings on a budget of two", 2'000, "side", {{1024, 2}}},
  };
  const unsigned workers = static_cast<unsigned>(work_pool().max_concurrency());
  for (const Case& c : cases) {
    // tmpfs when there is one: quick to fill and empty, and it lists the
    // newest entry first, so every level's next folder comes before its
    // sibling and the siblings pile up while the walk goes down.
    const bool shm = ::access("/dev/shm", W_OK) == 0;
    TempTree t = shm ? TempTree("/dev/shm") : TempTree();
    t.chain("c", c.depth, "d", 77, c.sibling);
    const std::uint64_t folders = c.depth + 2u + (*c.sibling != 0 ? static_cast<std::uint64_t>(c.depth) : 0u);
    for (const Limit& limit : c.limits) {
      const std::string label = std::string(c.label) + " at " + std::to_string(limit.soft);
      DescriptorLimit lowered(limit.soft);
      const unsigned budget = limit.budget != 0 ? limit.budget : walker_descriptor_budget();
      const unsigned before = open_descriptors();
      std::atomic<unsigned> peak{0};
      std::atomic<unsigned> opens{0};
      WalkOptions options;
      options.descriptor_budget = limit.budget;
      options.before_open = [&](std::string_view) {
        if (opens.fetch_add(1) % 61 != 0) return;
        unsigned now = open_descriptors();
        unsigned seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
      };
      ScanControl control;
      ScanTree tree = walk_directory(t.path(), control, options);
      EXPECT_EQ(tree.root().size(), 77u) << label;
      EXPECT_EQ(control.dirs.load(), folders) << label;
      EXPECT_EQ(control.files.load(), 1u) << label;
      EXPECT_EQ(control.unreadable.load(), 0u) << label;
      EXPECT_EQ(count_tree(tree.root()).folders, folders) << label;
      // Within the budget, plus what each worker has in hand while it
      // opens a folder (at most three) and the counting's own descriptor.
      EXPECT_LE(peak.load(), before + budget + 3 * workers + 1) << label;
    }
  }
}

TEST(Walker, WaitsForDescriptorsToComeFreeInsteadOfGivingUp) {
  TempTree t;
  t.file("a/b/c", 5);
  t.file("a/d", 6);
  t.dir("e");
  // Threads exist before descriptors run out: the sanitizers' checks need
  // descriptors of their own when a new kind of thread starts.
  work_pool().execute([] {});
  ScanControl control;
  ScanTree tree;
  std::atomic<bool> go{false};
  std::thread walker([&] {
    while (!go.load()) std::this_thread::yield();
    tree = walk_directory(t.path(), control);
  });

  DescriptorLimit lowered(64);
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  const int filled = errno;
  go.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int fd : fillers) ::close(fd);
  walker.join();

  ASSERT_EQ(filled, EMFILE);
  EXPECT_EQ(tree.root().size(), 11u);
  EXPECT_EQ(control.dirs.load(), 4u);
  EXPECT_EQ(control.files.load(), 2u);
  EXPECT_EQ(control.unreadable.load(), 0u);
}

TEST(Walker, FolderMovedAwayDuringADepthFirstWalkDoesNotMisleadTheWayBack) {
  // With no descriptor to spare, "a" is walked depth first by one thread,
  // which climbs back from each sub-folder with "..". The first sub-folder
  // of "a" is moved out of it while the walk is inside, so its ".." is no
  // longer "a": the walk must notice and still find the second one in "a".
  TempTree t;
  t.file("a/s1/inner/f", 1);
  t.file("a/s1/x", 4);
  t.file("a/s2/inner/f", 2);
  t.file("a/s2/y", 8);
  std::string first;
  WalkOptions options;
  options.descriptor_budget = 1;  // the root's own
  options.before_open = [&](std::string_view name) {
    if ((name == "s1" || name == "s2") && first.empty()) first = name;
    if (name == "inner" && !first.empty() && first != "moved") {
      ASSERT_EQ(::rename(t.at("a/" + first).c_str(), t.at("moved").c_str()), 0);
      first = "moved";
    }
  };
  ScanControl control;
  ScanTree tree = walk_directory(t.path(), control, options);
  ASSERT_EQ(first, "moved");
  EXPECT_EQ(child_names(tree.root()), Names{"a"});
  EXPECT_EQ(tree.root().size(), 15u);
  EXPECT_EQ(control.files.load(), 4u);
  EXPECT_EQ(control.dirs.load(), 6u);
  EXPECT_EQ(control.unreadable.load(), 0u);
}

TEST(Walker, FolderMountedOverBeforeItIsOpenedIsLeftOut) {
  // The listing saw a plain folder; by the time the walk opens it, another
  // file system sits there. It must be skipped like any mount point.
  TempTree t;
  t.file("plain/a", 10);
  t.file("target/b", 20);
  int mount_error = -1;
  WalkOptions options;
  options.before_open = [&](std::string_view name) {
    if (name != "target") return;
    mount_error = ::mount("none", t.at("target").c_str(), "tmpfs", 0, "size=1m") == 0 ? 0 : errno;
    if (mount_error == 0) t.file("target/inside", 1000);
  };
  ScanControl control;
  ScanTree tree = walk_directory(t.path(), control, options);
  ::umount2(t.at("target").c_str(), MNT_DETACH);
  if (mount_error == EPERM) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_EQ(mount_error, 0);
  EXPECT_EQ(child_names(tree.root()), Names{"plain"});
  EXPECT_EQ(tree.root().size(), 10u);
  EXPECT_EQ(control.dirs.load(), 2u);
  EXPECT_EQ(control.files.load(), 1u);
  EXPECT_EQ(control.bytes.load(), 10u);
  EXPECT_EQ(control.unreadable.load(), 0u);
}

TEST(Walker, SizesPastTheLargestValueSaturate) {
  // Four sparse files of 2^63-1 bytes: every sum from the second file on
  // exceeds 64 bits. tmpfs allows such files where most disks refuse them.
  constexpr std::uint64_t HUGE_FILE = std::numeric_limits<std::int64_t>::max();
  constexpr std::uint64_t LARGEST = std::numeric_limits<std::uint64_t>::max();
  std::unique_ptr<TempTree> t;
  try {
    t = std::make_unique<TempTree>("/dev/shm");
    for (const char* f : {"a/one", "a/two", "a/b/three", "four"}) t->file(f, HUGE_FILE);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no file system for 2^63-1 byte files here: " << e.what();
  }
  ScanControl control;
  ScanTree tree = walk_directory(t->path(), control);
  const ScanNode* a = child(tree.root(), "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tree.root().size(), LARGEST);
  EXPECT_EQ(a->size(), LARGEST);
  EXPECT_EQ(control.bytes.load(), LARGEST);
  EXPECT_EQ(control.files.load(), 4u);
  auto counts = count_tree(tree.root());
  EXPECT_TRUE(counts.sizes_consistent);  // no child larger than its folder
  EXPECT_TRUE(counts.sorted);
}

// Disk space is what the files really take: a sparse file almost nothing, a
// file with several names once, however many names and whichever folders
// (and workers) they are met in. The many names in one folder are measured
// across the pool at once, so they race for the first sighting.
TEST(Walker, CountsDiskSpaceOnceForHardLinksAndAsAllocatedForSparseFiles) {
  constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
  constexpr int LINKS_IN_WIDE = 1100;
  constexpr std::uint64_t LINKED_SIZE = 40'000;
  TempTree t;
  t.file("sparse", GIB);
  t.dir("a");
  std::ofstream(t.at("dense"), std::ios::binary) << std::string(64 * 1024, 'd');
  std::ofstream(t.at("a/linked"), std::ios::binary) << std::string(LINKED_SIZE, 'l');
  t.dir("wide");
  ASSERT_EQ(::link(t.at("a/linked").c_str(), t.at("a/second").c_str()), 0);
  for (int i = 0; i < LINKS_IN_WIDE; ++i) {
    ASSERT_EQ(::link(t.at("a/linked").c_str(), t.at("wide/n" + std::to_string(i)).c_str()), 0);
  }
  auto allocated = [&](std::string_view rel) {
    struct stat st {};
    EXPECT_EQ(::stat(t.at(rel).c_str(), &st), 0);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
  };
  const std::uint64_t dense_disk = allocated("dense");
  const std::uint64_t linked_disk = allocated("a/linked");
  ASSERT_GE(dense_disk, 64u * 1024);
  ASSERT_GT(linked_disk, 0u);
  ASSERT_LT(allocated("sparse"), 1024u * 1024);  // the file system keeps it sparse

  ScanControl control;
  ScanTree tree = walk_directory(t.path(), control);
  const ScanNode& root = tree.root();
  const ScanNode* sparse = child(root, "sparse");
  const ScanNode* dense = child(root, "dense");
  ASSERT_NE(sparse, nullptr);
  ASSERT_NE(dense, nullptr);
  EXPECT_EQ(sparse->size(), GIB);
  EXPECT_EQ(sparse->disk_size(), allocated("sparse"));
  EXPECT_EQ(dense->disk_size(), dense_disk);

  // File size counts every name; disk size counts the file once.
  const std::uint64_t names = 2 + LINKS_IN_WIDE;
  EXPECT_EQ(root.size(), GIB + 64 * 1024 + names * LINKED_SIZE);
  EXPECT_EQ(root.disk_size(), allocated("sparse") + dense_disk + linked_disk);
  std::uint64_t counted_names = 0;
  for (const char* folder : {"a", "wide"}) {
    const ScanNode* f = child(root, folder);
    ASSERT_NE(f, nullptr);
    for (const ScanNode& name : f->children()) {
      EXPECT_EQ(name.size(), LINKED_SIZE);
      if (name.disk_size() != 0) {
        EXPECT_EQ(name.disk_size(), linked_disk);
        ++counted_names;
      }
    }
  }
  EXPECT_EQ(counted_names, 1u);
  EXPECT_TRUE(count_tree(root).sizes_consistent);  // every folder sums both sizes
  EXPECT_EQ(control.bytes.load(), root.size());    // progress counts file size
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
  EXPECT_EQ(control.unreadable.load(), 0u);
}

// Every file with disk space in a tree, by path, with its disk size.
std::string charged_files(const ScanNode& node, const std::string& path = "") {
  std::string out;
  for (const ScanNode& c : node.children()) {
    const std::string at = path + "/" + std::string(c.name());
    if (c.is_dir()) {
      out += charged_files(c, at);
    } else if (c.disk_size() != 0) {
      out += at + "=" + std::to_string(c.disk_size()) + " ";
    }
  }
  return out;
}

// A file with several names is charged to the first of them in path order,
// compared name by name ("a/b" before "a-b/x", though '-' sorts before '/'),
// however the workers race for them: every scan of the same tree gives the
// same answer, and the totals count each file once.
TEST(Walker, ChargesAFileWithSeveralNamesToItsFirstNameInPathOrderEveryTime) {
  constexpr int LINKS_IN_WIDE = 1100;  // measured across the pool at once
  TempTree t;
  t.dir("z/deep");
  t.dir("a");
  t.dir("a-b");
  t.dir("m");
  t.dir("wide");
  t.dir("p");
  t.dir("q");
  std::ofstream(t.at("z/deep/orig"), std::ios::binary) << std::string(40'000, 'o');
  std::ofstream(t.at("q/1"), std::ios::binary) << std::string(8'000, 'q');
  for (const char* name : {"a-b/x", "m/n", "a/b"}) ASSERT_EQ(::link(t.at("z/deep/orig").c_str(), t.at(name).c_str()), 0);
  for (int i = 0; i < LINKS_IN_WIDE; ++i) {
    ASSERT_EQ(::link(t.at("z/deep/orig").c_str(), t.at("wide/n" + std::to_string(i)).c_str()), 0);
  }
  ASSERT_EQ(::link(t.at("q/1").c_str(), t.at("p/2").c_str()), 0);
  struct stat big {};
  struct stat small {};
  ASSERT_EQ(::stat(t.at("a/b").c_str(), &big), 0);
  ASSERT_EQ(::stat(t.at("p/2").c_str(), &small), 0);
  const auto big_disk = static_cast<std::uint64_t>(big.st_blocks) * 512;
  const auto small_disk = static_cast<std::uint64_t>(small.st_blocks) * 512;
  ASSERT_GT(big_disk, 0u);
  ASSERT_GT(small_disk, 0u);

  const std::string want = "/a/b=" + std::to_string(big_disk) + " /p/2=" + std::to_string(small_disk) + " ";
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    ScanControl control;
    ScanTree tree = walk_directory(t.path(), control);
    const ScanNode& root = tree.root();
    std::string got = charged_files(root);
    // Listed in tree order; compare as a set.
    std::vector<std::string> parts;
    for (std::size_t at = 0, end; (end = got.find(' ', at)) != std::string::npos; at = end + 1) {
      parts.push_back(got.substr(at, end - at + 1));
    }
    std::sort(parts.begin(), parts.end());
    got.clear();
    for (const auto& p : parts) got += p;
    ASSERT_EQ(got, want);
    EXPECT_EQ(root.disk_size(), big_disk + small_disk);
    EXPECT_EQ(child(root, "a")->disk_size(), big_disk);
    EXPECT_EQ(child(root, "z")->disk_size(), 0u);
    EXPECT_EQ(root.size(), (4u + LINKS_IN_WIDE) * 40'000 + 2 * 8'000);
    EXPECT_TRUE(count_tree(root).sizes_consistent);
    // Every name keeps the file's identity, for an export to write.
    const LinkedFile* link = tree.linked_file(*child(*child(root, "z"), "deep")->children().data());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->ino, static_cast<std::uint64_t>(big.st_ino));
    EXPECT_EQ(link->nlink, 4u + LINKS_IN_WIDE);
    EXPECT_EQ(link->disk_size, big_disk);
    EXPECT_EQ(tree.linked_file(*child(root, "wide")->children().data())->ino, link->ino);
  }
}

#endif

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

// A folder of many thousands of files must move the progress counters while
// it is still being listed, not only once it is done. Each raise is watched
// through the progress thread's own reading of the counters, at the moment it
// happens, so the check needs no clock.
TEST(Walker, AHugeFolderMovesTheProgressWhileItIsBeingListed) {
  constexpr std::size_t FILES = 4 * listing::COUNTER_BATCH + 100;
  TempTree t;
  for (std::size_t i = 0; i < FILES; ++i) t.file("huge/f" + std::to_string(i), 1);
  ScanControl control;
  std::mutex mutex;
  std::vector<ScanProgress> samples;
  WalkOptions options;
  options.counters_raised = [&] {
    std::lock_guard lock(mutex);
    samples.push_back(read_progress(control, 1));
  };
  ScanTree tree = walk_directory(t.at("huge"), control, options);
  ASSERT_EQ(control.files.load(), FILES);
  ASSERT_EQ(tree.root().children().size(), FILES);

  // The folder counts as listed (dirs) only once its listing is over: every
  // sample before that was taken inside the listing.
  std::size_t inside_with_files = 0;
  ScanProgress before;
  for (const ScanProgress& s : samples) {
    if (s.dirs == 0 && s.files != 0) ++inside_with_files;
    // Never more than one batch between two looks, in files or bytes (each
    // file is one byte).
    EXPECT_LE(s.files - before.files, listing::COUNTER_BATCH);
    EXPECT_LE(s.bytes - before.bytes, listing::COUNTER_BATCH);
    before = s;
  }
  EXPECT_GE(inside_with_files, FILES / listing::COUNTER_BATCH);
  EXPECT_EQ(before.files, FILES);
  EXPECT_EQ(before.bytes, FILES);
}

TEST(ScanRoot, ABareDriveBecomesItsRootAndAnythingElseIsKept) {
  struct Case {
    std::string_view path, want;
  };
#ifdef _WIN32
  const Case drive{"c:", "c:\\"};
#else
  const Case drive{"c:", "c:"};
#endif
  for (const Case& c :
       {drive, Case{"C:\\", "C:\\"}, Case{"C:\\Data", "C:\\Data"}, Case{"/", "/"}, Case{"", ""}, Case{"C:x", "C:x"}}) {
    EXPECT_EQ(scan_root(c.path), c.want) << c.path;
  }
}

TEST(FinalComponent, TakesTheLastNameOrTheWholePath) {
  struct Case {
    std::string_view path, want;
  };
#ifdef _WIN32
  const Case backslash{"a\\b", "b"};
#else
  const Case backslash{"a\\b", "a\\b"};
#endif
  for (const Case& c : {Case{"/home/user", "user"}, Case{"/home/user/", "user"}, Case{"/", "/"}, Case{"", ""},
                        Case{"rel", "rel"}, Case{"/a/..", "/a/.."}, backslash}) {
    EXPECT_EQ(final_component(c.path), c.want) << c.path;
  }
}

}  // namespace
}  // namespace quillmoor

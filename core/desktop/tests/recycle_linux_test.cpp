// The move to a real freedesktop.org Trash in the test's temporary home.
#include "core/desktop/recycle.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <climits>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "core/scan/app_state.hpp"
#include "core/base/unique_fd.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/walker.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing::test_home;

// A fixture folder inside the temporary home (so on the home trash's own
// file system), scanned into an AppState like the program would.
class TrashFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_home() + "/fixture-" + std::to_string(next_number++);
    fs::create_directories(root_ + "/docs/old");
    write(root_ + "/docs/old/report.txt", 300);
    write(root_ + "/docs/old/draft one.txt", 200);
    write(root_ + "/docs/notes.txt", 50);
    write(root_ + "/big.bin", 1000);
    fs::create_symlink(root_ + "/big.bin", root_ + "/link-to-big");
    rescan();
  }

  // Scans the fixture again, as the user would before acting on what changed.
  void rescan() {
    ScanControl control;
    ScanTree tree = walk_directory(root_, control);
    tree.rename_root(root_);
    state_.store_result(ScanResult{NativePath(root_), std::move(tree)});
  }

  static void write(const std::string& path, std::size_t bytes) { std::ofstream(path) << std::string(bytes, 'x'); }

  // Every entry below the fixture root: relative path -> size (links as "->target").
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      std::string rel = fs::relative(e.path(), root_).string();
      if (e.is_symlink()) {
        out[rel] = "->" + fs::read_symlink(e.path()).string();
      } else {
        out[rel] = e.is_directory() ? "dir" : std::to_string(e.file_size());
      }
    }
    return out;
  }

  std::uint64_t tree_size(std::string_view rel = "") {
    return state_.with_last_result([&](std::optional<ScanResult>& result) -> std::uint64_t {
      const ScanNode* node = &result->root();
      if (rel.empty()) return node->size();
      for (const ScanNode& c : node->children()) {
        if (c.name() == rel) return c.size();
      }
      return UINT64_MAX;
    });
  }

  static std::string trash_files() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/"; }
  static std::string trash_info(const std::string& name) {
    std::ifstream in(std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/info/" + name + ".trashinfo");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored)) out.insert(e.path().filename().string());
    return out;
  }

  static inline int next_number = 0;
  std::string root_;
  AppState state_;
};

// A file system mounted for one test and detached again at its end, even if
// a faulty move carried it elsewhere. Mounting needs root; a test whose mount
// fails is skipped.
class TestMount {
 public:
  static std::unique_ptr<TestMount> tmpfs(const std::string& at) {
    fs::create_directories(at);
    if (::mount("quillmoor-test", at.c_str(), "tmpfs", 0, "size=4m") != 0) return nullptr;
    return std::unique_ptr<TestMount>(new TestMount(at));
  }
  // `at` must exist: a folder for a folder, a file for a file.
  static std::unique_ptr<TestMount> bind(const std::string& from, const std::string& at) {
    if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return nullptr;
    return std::unique_ptr<TestMount>(new TestMount(at));
  }
  // A small ext4 volume in an image file (a tmpfs would not do: GIO keeps no
  // Trash on it).
  static std::unique_ptr<TestMount> ext4_image(const std::string& image, const std::string& at) {
    fs::create_directories(at);
    std::ofstream(image).close();
    fs::resize_file(image, 8u << 20);
    const std::string make = "mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1";
    const std::string mount = "mount -o loop '" + image + "' '" + at + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0 || std::system(mount.c_str()) != 0) return nullptr;
    return std::unique_ptr<TestMount>(new TestMount(at));
  }
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  ~TestMount() {
    // Through the descriptor, the mount is found wherever it went.
    const std::string here = root_.valid() ? "/proc/self/fd/" + std::to_string(root_.get()) : at_;
    ::umount2(here.c_str(), MNT_DETACH);
  }

 private:
  explicit TestMount(std::string at) : at_(std::move(at)), root_(::open(at_.c_str(), O_PATH | O_CLOEXEC)) {}
  std::string at_;
  UniqueFd root_;
};

// One record of a Trash: its slot name, the original path it names (decoded)
// and its deletion date.
struct TrashRecord {
  std::string slot;
  std::string path;
  std::string date;
};

TrashRecord read_record(const std::string& trash, const std::string& slot) {
  std::ifstream in(trash + "/info/" + slot + ".trashinfo");
  std::string line;
  TrashRecord record{slot, "", ""};
  while (std::getline(in, line)) {
    if (line.starts_with("Path=")) {
      gchar* decoded = g_uri_unescape_string(line.c_str() + 5, nullptr);
      record.path = decoded != nullptr ? decoded : "<undecodable>";
      g_free(decoded);
    } else if (line.starts_with("DeletionDate=")) {
      record.date = line.substr(13);
    }
  }
  return record;
}

// The records that appeared in `trash` since `before`.
std::vector<TrashRecord> new_records(const std::string& trash, const std::set<std::string>& before) {
  std::vector<TrashRecord> out;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(trash + "/info", ignored)) {
    std::string name = e.path().filename().string();
    if (before.contains(name) || !name.ends_with(".trashinfo")) continue;
    out.push_back(read_record(trash, name.substr(0, name.size() - 10)));
  }
  return out;
}

TEST_F(TrashFixture, MovesTheFileToTheTrashAndRepairsTheTree) {
  auto before = snapshot();
  const std::string item = root_ + "/docs/old/draft one.txt";
  auto outcome = recycle(state_, NativePath(item));
  ASSERT_FALSE(outcome) << outcome->text;

  // In the Trash, with the record a desktop needs to restore it.
  struct stat st {};
  EXPECT_NE(::lstat(item.c_str(), &st), 0);
  EXPECT_EQ(fs::file_size(trash_files() + "draft one.txt"), 200u);
  std::string info = trash_info("draft one.txt");
  EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
  std::string escaped = item;
  escaped.replace(escaped.find(' '), 1, "%20");
  EXPECT_NE(info.find("\nPath=" + escaped + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;

  // Nothing else moved.
  before.erase("docs/old/draft one.txt");
  EXPECT_EQ(snapshot(), before);

  // The tree lost 200 bytes on every folder up to the root.
  EXPECT_EQ(tree_size(), 1550u - 200u);
  EXPECT_EQ(tree_size("docs"), 550u - 200u);
}

TEST_F(TrashFixture, MovesAFolderWholeAndALinkAsALink) {
  auto before = snapshot();
  // A scan lists no links: only the move itself is asked to take one.
  ASSERT_FALSE(recycle_path(root_ + "/link-to-big"));
  EXPECT_TRUE(fs::is_symlink(trash_files() + "link-to-big"));
  EXPECT_EQ(fs::file_size(root_ + "/big.bin"), 1000u);  // the target stays

  ASSERT_FALSE(recycle(state_, NativePath(root_ + "/docs")));
  EXPECT_FALSE(fs::exists(root_ + "/docs"));
  EXPECT_EQ(tree_size("docs"), UINT64_MAX);
  EXPECT_EQ(tree_size(), 1000u);

  std::map<std::string, std::string> left;
  for (const auto& [k, v] : before) {
    if (k == "big.bin") left[k] = v;
  }
  EXPECT_EQ(snapshot(), left);
}

// Items no program should open: a FIFO with no writer would block an open
// forever. They go to the Trash by rename, unopened. A folder deeper than
// one path can spell is reached name by name.
TEST_F(TrashFixture, FifosAndDeepItemsGoWithoutBeingOpened) {
  ASSERT_EQ(::mkfifo((root_ + "/docs/pipe").c_str(), 0600), 0);
  std::string deep = root_ + "/deep";
  for (int i = 0; i < 24; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
  ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
  {
    // std::filesystem goes by whole paths; this one is too long for them.
    UniqueFd folder(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::mkdirat(folder.get(), "deep", 0700), 0);
    folder.reset(::openat(folder.get(), "deep", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < 24; ++i) {
      const std::string name(200, static_cast<char>('a' + i));
      ASSERT_EQ(::mkdirat(folder.get(), name.c_str(), 0700), 0);
      folder.reset(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    UniqueFd file(::openat(folder.get(), "leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.valid());
  }
  rescan();
  auto outcome = recycle(state_, NativePath(root_ + "/docs/pipe"));
  ASSERT_FALSE(outcome) << outcome->text;
  struct stat st {};
  EXPECT_TRUE(::lstat((trash_files() + "pipe").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  // Its record would need the whole path, which the system cannot give
  // past its limit: refused, nothing moved.
  outcome = recycle(state_, NativePath(deep + "/leaf.txt"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "TRASH_UNAVAILABLE");
  EXPECT_EQ(tree_size(), 1550u);
  // rm works by descriptors too; the test home's removal goes by paths.
  EXPECT_EQ(std::system(("rm -rf '" + root_ + "/deep'").c_str()), 0);
}

TEST_F(TrashFixture, AMissingItemAnswersNotFoundAndChangesNothing) {
  // Gone since the scan: a file, and a file whose folder went.
  fs::remove(root_ + "/docs/notes.txt");
  fs::rename(root_ + "/docs/old", root_ + "/old-elsewhere");
  auto before = snapshot();
  for (const std::string& path : {root_ + "/docs/notes.txt", root_ + "/docs/old/report.txt"}) {
    auto outcome = recycle(state_, NativePath(path));
    ASSERT_TRUE(outcome) << path;
    EXPECT_EQ(outcome->text, "NOT_FOUND") << path;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(tree_size(), 1550u);
}

TEST_F(TrashFixture, APathThroughLinksOrDotDotMovesNothing) {
  // "old-link/../notes.txt" is docs/notes.txt to the kernel and notes.txt as
  // text: neither the command nor the move itself takes such a path, and the
  // move takes no path with a link among its folders.
  fs::create_directory_symlink(root_ + "/docs/old", root_ + "/old-link");
  auto before = snapshot();
  struct Case {
    std::string path;
    bool command;  // through the command, else the move itself
    std::string answer;
  };
  for (const Case& c : {
           Case{root_ + "/old-link/../notes.txt", true, "OUTSIDE_SCAN"},
           Case{root_ + "/old-link/../notes.txt", false, "INVALID_PATH"},
           Case{root_ + "/docs/old/../notes.txt", false, "INVALID_PATH"},
           Case{root_ + "/old-link/report.txt", true, "OUTSIDE_SCAN"},
           Case{root_ + "/old-link/report.txt", false, "CHANGED"},
           Case{"relative/notes.txt", false, "INVALID_PATH"},
       }) {
    auto outcome = c.command ? recycle(state_, NativePath(c.path)) : recycle_path(c.path);
    ASSERT_TRUE(outcome) << c.path;
    EXPECT_EQ(outcome->text, c.answer) << c.path;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(tree_size(), 1550u);
}

TEST_F(TrashFixture, TheScanRootIsRefused) {
  for (const std::string& path : {root_, root_ + "/", root_ + "/."}) {
    auto outcome = recycle(state_, NativePath(path));
    ASSERT_TRUE(outcome) << path;
    EXPECT_EQ(outcome->text, "OUTSIDE_SCAN") << path;
  }
  EXPECT_TRUE(fs::exists(root_ + "/big.bin"));
  EXPECT_EQ(tree_size(), 1550u);
}

// What the issue's attacker does: after the scan, a folder on the item's way
// (or the item itself) is replaced by something else, here a link to a folder
// outside the scan holding the same names. Nothing moves, no record is
// written, and the answer says the item changed.
TEST_F(TrashFixture, AnItemThatChangedSinceTheScanStays) {
  const std::string outside = test_home() + "/outside-" + std::to_string(next_number++);
  fs::create_directories(outside + "/old");
  write(outside + "/old/report.txt", 7);
  write(outside + "/notes.txt", 8);
  using Change = std::function<void()>;
  struct Case {
    std::string label;
    Change change;
    std::string item;  // relative to the fixture
  };
  const std::vector<Case> cases = {
      {"a folder on the way became a link to the outside",
       [&] {
         fs::rename(root_ + "/docs/old", root_ + "/docs/old-moved");
         fs::create_directory_symlink(outside + "/old", root_ + "/docs/old");
       },
       "docs/old/report.txt"},
      {"the top folder on the way became a link",
       [&] {
         fs::rename(root_ + "/docs", root_ + "/docs-moved");
         fs::create_directory_symlink(outside, root_ + "/docs");
       },
       "docs/notes.txt"},
      {"a scanned file became a link to an outside file",
       [&] {
         fs::rename(root_ + "/docs/notes.txt", root_ + "/notes-moved");
         fs::create_symlink(outside + "/notes.txt", root_ + "/docs/notes.txt");
       },
       "docs/notes.txt"},
      {"a scanned folder became a link to an outside folder",
       [&] {
         fs::rename(root_ + "/docs/old", root_ + "/docs/old-moved");
         fs::create_directory_symlink(outside + "/old", root_ + "/docs/old");
       },
       "docs/old"},
      {"a file became a folder",
       [&] {
         fs::remove(root_ + "/big.bin");
         fs::create_directories(root_ + "/big.bin/inside");
       },
       "big.bin"},
      {"a folder became a file",
       [&] {
         fs::rename(root_ + "/docs/old", root_ + "/docs/old-moved");
         write(root_ + "/docs/old", 3);
       },
       "docs/old"},
      {"a folder on the way became a file",
       [&] {
         fs::rename(root_ + "/docs/old", root_ + "/docs/old-moved");
         write(root_ + "/docs/old", 3);
       },
       "docs/old/report.txt"},
  };
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(root_);
    SetUp();
    c.change();
    const auto before = snapshot();
    const auto records = names_in(trash + "/info");
    const auto trashed = names_in(trash + "/files");
    auto outcome = recycle(state_, NativePath(root_ + "/" + c.item));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text, "CHANGED");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(names_in(trash + "/info"), records);
    EXPECT_EQ(names_in(trash + "/files"), trashed);
    EXPECT_EQ(tree_size(), 1550u);
    EXPECT_EQ(fs::file_size(outside + "/old/report.txt"), 7u);
    EXPECT_EQ(fs::file_size(outside + "/notes.txt"), 8u);
  }
}

TEST_F(TrashFixture, AnythingHoldingAMountStaysAndNamesTheMount) {
  const std::string mount_point = root_ + "/docs/old/my disk";
  auto volume = TestMount::tmpfs(mount_point);
  if (!volume) GTEST_SKIP() << "cannot mount here";
  write(mount_point + "/on-the-volume.bin", 10);
  fs::create_directories(root_ + "/docs/olden");
  write(root_ + "/docs/olden/kept.txt", 5);
  rescan();  // the scan does not enter the mount
  auto before = snapshot();

  // The mount point itself is no item of the scan: the move refuses it too.
  auto outcome = recycle_path(mount_point);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "MOUNT_INSIDE:" + mount_point);
  for (const std::string& path : {root_ + "/docs/old", root_ + "/docs", root_ + "/docs/"}) {
    outcome = recycle(state_, NativePath(path));
    ASSERT_TRUE(outcome) << path;
    EXPECT_EQ(outcome->text, "MOUNT_INSIDE:" + mount_point) << path;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(tree_size(), 1555u);

  // A sibling whose name only starts like the folder's still goes.
  outcome = recycle(state_, NativePath(root_ + "/docs/olden"));
  ASSERT_FALSE(outcome) << outcome->text;
  EXPECT_FALSE(fs::exists(root_ + "/docs/olden"));
  EXPECT_TRUE(fs::exists(mount_point + "/on-the-volume.bin"));
}

TEST_F(TrashFixture, ABindMountedFileIsAMountToo) {
  write(root_ + "/source.txt", 3);
  write(root_ + "/docs/target.txt", 4);
  auto bound = TestMount::bind(root_ + "/source.txt", root_ + "/docs/target.txt");
  if (!bound) GTEST_SKIP() << "cannot mount here";
  rescan();
  auto outcome = recycle(state_, NativePath(root_ + "/docs/target.txt"));
  bound.reset();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "MOUNT_INSIDE:" + root_ + "/docs/target.txt");
  EXPECT_EQ(fs::file_size(root_ + "/docs/target.txt"), 4u);
}

// Names near the file system's 255-byte limit: GIO cannot name their record
// ("NAME.trashinfo"), so they take a shorter name in the same Trash.
TEST_F(TrashFixture, LongNamesGoToTheTrashUnderShorterNames) {
  // 255 bytes of valid UTF-8 made of two-byte characters, so a cut at an odd
  // place would split one.
  std::string accented;
  for (int i = 0; i < 125; ++i) accented += "\xC3\xA9";
  accented += "a.txt";
  struct Case {
    std::string label;
    std::string folder;  // relative to the fixture
    std::string name;
    bool is_folder;
  };
  const std::vector<Case> cases = {
      {"255 bytes, UTF-8", "docs", accented, false},
      {"the same name again", "docs/old", accented, false},
      {"250 bytes, a folder", "", std::string(250, 'f'), true},
      {"245 bytes: GIO would leave an empty record", "docs", std::string(241, 'g') + ".bin", false},
      {"239 bytes, the shortest of those", "docs", std::string(235, 'h') + ".bin", false},
      {"233 bytes: no room for GIO's numbered retries", "docs", std::string(229, 'i') + ".bin", false},
      {"232 bytes: GIO's own, under the name itself", "docs", std::string(228, 'j') + ".bin", false},
  };
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  std::set<std::string> slots_taken;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string item = root_ + (c.folder.empty() ? "" : "/" + c.folder) + "/" + c.name;
    if (c.is_folder) {
      fs::create_directories(item + "/inside");
      write(item + "/inside/data.bin", 7);
    } else {
      write(item, 11);
    }
    rescan();
    const std::uint64_t size_before = tree_size();
    const auto before = names_in(trash + "/info");

    auto outcome = recycle(state_, NativePath(item));
    ASSERT_FALSE(outcome) << outcome->text;

    EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
    auto records = new_records(trash, before);
    ASSERT_EQ(records.size(), 1u);
    const TrashRecord& r = records[0];
    EXPECT_EQ(r.path, item);
    EXPECT_TRUE(std::regex_match(r.date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << r.date;
    EXPECT_LE(r.slot.size() + 10, 255u);
    EXPECT_TRUE(slots_taken.insert(r.slot).second) << r.slot;
    if (c.name.size() <= 232) {
      EXPECT_EQ(r.slot, c.name);
    } else {
      EXPECT_LT(r.slot.size(), c.name.size());
    }
    EXPECT_TRUE(is_valid_utf8(r.slot)) << r.slot;
    if (c.is_folder) {
      EXPECT_EQ(fs::file_size(trash + "/files/" + r.slot + "/inside/data.bin"), 7u);
    } else {
      EXPECT_EQ(fs::file_size(trash + "/files/" + r.slot), 11u);
      EXPECT_EQ(fs::path(r.slot).extension(), fs::path(c.name).extension());
    }
    EXPECT_EQ(tree_size(), size_before - (c.is_folder ? 7u : 11u));
  }
}

TEST_F(TrashFixture, ALongNameOnAnotherVolumeGoesToThatVolumesTrash) {
  const std::string volume_root = root_ + "/volume";
  auto volume = TestMount::ext4_image(root_ + "/volume.img", volume_root);
  if (!volume) GTEST_SKIP() << "cannot mount an ext4 image here";
  fs::create_directories(volume_root + "/sub");
  const std::string long_item = volume_root + "/sub/" + std::string(255, 'v');
  const std::string short_item = volume_root + "/sub/short.txt";
  write(long_item, 13);
  write(short_item, 2);

  // A scan does not enter another mount: the move itself is asked.
  const std::string trash = volume_root + "/.Trash-" + std::to_string(::geteuid());
  ASSERT_FALSE(recycle_path(short_item));  // the name itself, as GIO would take it
  ASSERT_TRUE(fs::exists(trash + "/files/short.txt"));
  EXPECT_EQ(read_record(trash, "short.txt").path, "sub/short.txt");
  const auto before = names_in(trash + "/info");
  auto outcome = recycle_path(long_item);
  ASSERT_FALSE(outcome) << outcome->text;

  EXPECT_FALSE(fs::exists(long_item));
  auto records = new_records(trash, before);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].path, "sub/" + std::string(255, 'v'));  // relative to the volume, as GIO writes them
  EXPECT_EQ(fs::file_size(trash + "/files/" + records[0].slot), 13u);
}

TEST_F(TrashFixture, AMoveTheSystemRefusesLeavesNoRecordBehind) {
  // Through a bind mount the item is on the home's device yet on another
  // mount, so the rename into the home Trash fails. (GIO answers the same for
  // a short name, but leaks its record text on that path, so it is not
  // exercised here.)
  fs::create_directories(root_ + "/bound");
  auto bound = TestMount::bind(root_ + "/docs", root_ + "/bound");
  if (!bound) GTEST_SKIP() << "cannot mount here";
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  fs::create_directories(trash + "/info");
  const std::string name(255, 'x');
  write(root_ + "/docs/" + name, 9);
  const auto before = names_in(trash + "/info");
  auto outcome = recycle_path(root_ + "/bound/" + name);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "TRASH_UNAVAILABLE");
  EXPECT_EQ(names_in(trash + "/info"), before);
  EXPECT_EQ(fs::file_size(root_ + "/docs/" + name), 9u);
}

}  // namespace
}  // namespace quillmoor

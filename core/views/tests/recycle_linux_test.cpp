// The move to a real freedesktop.org Trash in the test's temporary home.
#include "core/views/recycle.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/scan/app_state.hpp"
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
    root_ = test_home() + "/fixture-" + std::to_string(counter_++);
    fs::create_directories(root_ + "/docs/old");
    write(root_ + "/docs/old/report.txt", 300);
    write(root_ + "/docs/old/draft one.txt", 200);
    write(root_ + "/docs/notes.txt", 50);
    write(root_ + "/big.bin", 1000);
    fs::create_symlink(root_ + "/big.bin", root_ + "/link-to-big");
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

  static inline int counter_ = 0;
  std::string root_;
  AppState state_;
};

TEST_F(TrashFixture, MovesTheFileToTheTrashAndRepairsTheTree) {
  auto before = snapshot();
  const std::string item = root_ + "/docs/old/draft one.txt";
  auto outcome = recycle(state_, NativePath(item));
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_TRUE(outcome.value().is_null());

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
  ASSERT_TRUE(recycle(state_, NativePath(root_ + "/link-to-big")).ok());
  EXPECT_TRUE(fs::is_symlink(trash_files() + "link-to-big"));
  EXPECT_EQ(fs::file_size(root_ + "/big.bin"), 1000u);  // the target stays

  ASSERT_TRUE(recycle(state_, NativePath(root_ + "/docs")).ok());
  EXPECT_FALSE(fs::exists(root_ + "/docs"));
  EXPECT_EQ(tree_size("docs"), UINT64_MAX);
  EXPECT_EQ(tree_size(), 1000u);

  std::map<std::string, std::string> left;
  for (const auto& [k, v] : before) {
    if (k == "big.bin") left[k] = v;
  }
  EXPECT_EQ(snapshot(), left);
}

TEST_F(TrashFixture, AMissingItemAnswersNotFoundAndChangesNothing) {
  auto before = snapshot();
  for (const std::string& path : {root_ + "/nope", root_ + "/nope/deeper"}) {
    auto outcome = recycle(state_, NativePath(path));
    ASSERT_FALSE(outcome.ok()) << path;
    EXPECT_EQ(outcome.error().text, "NOT_FOUND") << path;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(tree_size(), 1550u);
}

TEST_F(TrashFixture, TheFoldersAboveAreResolvedByTheSystemNotAsText) {
  // "docs/old/../notes.txt" is docs/notes.txt to the kernel; through a link
  // to docs/old it would be docs/notes.txt as well, whatever the text says.
  fs::create_directory_symlink(root_ + "/docs/old", root_ + "/old-link");
  ASSERT_TRUE(recycle(state_, NativePath(root_ + "/old-link/../notes.txt")).ok());
  EXPECT_FALSE(fs::exists(root_ + "/docs/notes.txt"));
  EXPECT_TRUE(fs::exists(root_ + "/docs/old/report.txt"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/old-link"));
  EXPECT_EQ(tree_size(), 1550u);  // ".." matches nothing in the tree: a rescan will tell
}

TEST_F(TrashFixture, TheScanRootGoesButTheTreeStays) {
  ASSERT_TRUE(recycle(state_, NativePath(root_)).ok());
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_EQ(tree_size(), 1550u);
}

}  // namespace
}  // namespace quillmoor

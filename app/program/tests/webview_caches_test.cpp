// Start-up's cache clean-up on fixture profile folders.
#include "app/program/webview_caches.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/session/tree_removal.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own. mkdtemp writes the unique name over the six X characters in
// place, so the pattern must be a mutable string rather than a temporary or a literal.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quillmoor-caches-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  // File system errors land in `ec`, so a failed clean-up does not throw out of the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

void write(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A profile with all three caches filled, plus data that must survive.
WebviewProfile make_profile(const fs::path& root) {
  WebviewProfile profile{root / "data" / "dev.tamsel.quillmoor", root / "cache" / "dev.tamsel.quillmoor"};
  // Each cache gets one entry at its top and one two folders down, so a removal that does not
  // descend fails the tests. The two `keep` files sit beside the caches and show when too much is
  // removed.
  for (const auto& folder : profile.cache_folders()) {
    write(folder / "entry");
    write(folder / "nested" / "deeper" / "entry");
  }
  write(profile.data_dir / "localstorage" / "keep");
  write(profile.cache_dir / "keep");
  return profile;
}

TEST(WebviewCaches, RemovesTheThreeCachesAndNothingElse) {
  TempDir tmp;
  auto profile = make_profile(tmp.path);
  clear_webview_caches(profile);
  for (const auto& folder : profile.cache_folders()) EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_TRUE(fs::exists(profile.data_dir / "localstorage" / "keep"));
  EXPECT_TRUE(fs::exists(profile.cache_dir / "keep"));
}

TEST(WebviewCaches, ALinkInsideACacheIsRemovedAndItsTargetUntouched) {
  TempDir tmp;
  auto profile = make_profile(tmp.path);
  const fs::path outside = tmp.path / "precious";
  write(outside / "file", "keep me");
  const auto first = profile.cache_folders().front();
  fs::create_directory_symlink(outside, first / "nested" / "link-to-dir");
  fs::create_symlink(outside / "file", first / "link-to-file");
  // A cache folder that is itself a link goes as a link.
  const auto last = profile.cache_folders().back();
  // The real folder has to go first, because a link cannot be created under a name that already
  // exists.
  fs::remove_all(last);
  fs::create_directory_symlink(outside, last);

  clear_webview_caches(profile);
  // symlink_status looks at the name itself. A check that followed links would miss one left
  // behind with its target gone.
  for (const auto& folder : profile.cache_folders())
    EXPECT_FALSE(fs::symlink_status(folder).type() != fs::file_type::not_found) << folder;
  ASSERT_TRUE(fs::exists(outside / "file"));
  std::ifstream in(outside / "file");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
}

TEST(WebviewCaches, AFolderThatCannotGoLeavesTheOthersRemoved) {
  TempDir tmp;
  auto profile = make_profile(tmp.path);
  const auto folders = profile.cache_folders();
  // The middle cache holds an entry inside a folder that denies writes, so
  // that entry (and the folders leading to it) cannot be removed.
  const fs::path locked = folders[1] / "locked";
  // Both files must be written before the permissions change below, as `locked` accepts no new
  // entries after it.
  write(locked / "held");
  write(folders[1] / "loose");

  // Root ignores permissions: run the clean-up as an ordinary user then.
  const bool as_root = geteuid() == 0;
  uid_t user = 0;
  if (as_root) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    user = nobody->pw_uid;
    // Everything is handed to the ordinary user, so that only `locked` can stop the child's
    // removal. The iterator does not yield its starting folder, hence the separate lchown for it;
    // a group of -1 leaves the group as it is. `locked` goes back to root last, since the loop has
    // just given it away, and the child then cannot change its mode either.
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path)) {
      ASSERT_EQ(lchown(entry.path().c_str(), user, static_cast<gid_t>(-1)), 0) << entry.path();
    }
    ASSERT_EQ(lchown(tmp.path.c_str(), user, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(lchown(locked.c_str(), 0, static_cast<gid_t>(-1)), 0);
  }
  // Read and execute for everyone, write for no one (0555): `held` can be listed but not unlinked,
  // because unlinking needs write permission on the containing folder.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

  // The clean-up runs in a child because setuid as root cannot be undone, and this process still
  // needs its rights for the checks and for removing the folder. The child leaves by _exit, so it
  // runs neither TempDir's destructor nor the test framework's exit handlers. Status 2 means the
  // user could not be changed, which the assertion below turns into a failure.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (as_root && setuid(user) != 0) _exit(2);
    clear_webview_caches(profile);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The first and third caches being gone shows that a failure in the second does not end the
  // loop. `loose` and `nested` being gone shows that removal also goes on inside the folder that
  // has to stay.
  EXPECT_FALSE(fs::exists(folders[0]));
  EXPECT_FALSE(fs::exists(folders[2]));
  EXPECT_TRUE(fs::exists(locked / "held"));
  EXPECT_FALSE(fs::exists(folders[1] / "loose"));
  EXPECT_FALSE(fs::exists(folders[1] / "nested"));
}

TEST(WebviewCaches, MissingFoldersAndNoProfileAreFine) {
  TempDir tmp;
  WebviewProfile fresh{tmp.path / "data" / "x", tmp.path / "cache" / "x"};
  clear_webview_caches(fresh);  // first start: nothing there yet
  clear_webview_caches(std::nullopt);
  // Still empty: the clean-up does not create the folders it looks for.
  EXPECT_TRUE(fs::is_empty(tmp.path));
}

TEST(TreeRemoval, RemovesAPlainFileAndReportsWhatStays) {
  TempDir tmp;
  write(tmp.path / "file");
  EXPECT_TRUE(remove_tree(tmp.path / "file"));
  EXPECT_FALSE(fs::exists(tmp.path / "file"));
  // A path that never existed also counts as success, since nothing of it is left.
  EXPECT_TRUE(remove_tree(tmp.path / "never-there"));
}

}  // namespace
}  // namespace quillmoor

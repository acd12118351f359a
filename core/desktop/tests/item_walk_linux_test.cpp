// The walk from a folder descriptor without links, both ways it can go.
#include "core/desktop/item_walk_linux.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Both walk methods run the same table against one tree, so a method that answers differently from
// the other fails with its own name in the trace.
TEST(ItemWalk, FollowsNoLinkAndLeavesNoFolderEitherWay) {
  const std::string base = testing::fresh_folder("item-walk");
  fs::create_directories(base + "/root/a/b");
  fs::create_directories(base + "/elsewhere/b");
  std::ofstream(base + "/root/a/file") << "x";
  fs::create_directory_symlink(base + "/elsewhere", base + "/root/link");
  // This link leads to root/a/b, inside the walk's root, so its refusal shows that a link is
  // turned away for being a link, not just for leading outside.
  fs::create_directory_symlink("b", base + "/root/a/relative-link");
  // /proc/self/cwd is a link the kernel follows by jumping to the folder itself rather than by
  // reading a path.
  fs::create_directory_symlink("/proc/self/cwd", base + "/root/magic");
  auto root = open_walk_root(base + "/root");
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(root));
  const int root_fd = std::get<UniqueFd>(root).get();
  using Names = std::vector<std::string>;
  struct Case {
    Names names;
    std::string answer;  // empty: the folder opened
  };
  // A link or a file where a folder is expected answers CHANGED, an absent name NOT_FOUND.
  // INVALID_PATH is for an element that is not one plain name: {"a/b"} is refused although
  // root/a/b exists. An empty list opens the root itself.
  const std::vector<Case> cases = {
      {{}, ""},
      {{"a"}, ""},
      {{"a", "b"}, ""},
      {{"link"}, "CHANGED"},
      {{"link", "b"}, "CHANGED"},
      {{"a", "relative-link"}, "CHANGED"},
      {{"magic"}, "CHANGED"},
      {{"a", "file"}, "CHANGED"},
      {{"a", "missing"}, "NOT_FOUND"},
      {{"missing", "b"}, "NOT_FOUND"},
      {{"a", ".."}, "INVALID_PATH"},
      {{"."}, "INVALID_PATH"},
      {{"a/b"}, "INVALID_PATH"},
      {{""}, "INVALID_PATH"},
  };
  for (WalkMethod method : {WalkMethod::fastest, WalkMethod::one_name_at_a_time}) {
    for (const Case& c : cases) {
      std::string label;
      // The label doubles as the path below the root: {"a", "b"} gives "/a/b", and an empty list
      // gives an empty text.
      for (const std::string& n : c.names) label += "/" + n;
      SCOPED_TRACE(label + (method == WalkMethod::fastest ? " (fastest)" : " (one by one)"));
      auto walked = open_folders_beneath(root_fd, c.names, method);
      if (c.answer.empty()) {
        ASSERT_TRUE(std::holds_alternative<UniqueFd>(walked));
        // The fixture's path may itself lead through a link, so it is resolved before it is
        // compared with the path of the open folder.
        const std::string expected = base + "/root" + label;
        EXPECT_EQ(path_of_descriptor(std::get<UniqueFd>(walked).get()), fs::canonical(expected).string());
      } else {
        ASSERT_TRUE(std::holds_alternative<CommandError>(walked));
        EXPECT_EQ(std::get<CommandError>(walked).text, c.answer);
      }
    }
  }
}

// Asking for any_kind accepts the link itself; asking for a file or a folder refuses a link even
// when its target is of that kind.
TEST(ItemWalk, AnEntryIsCheckedForTheKindAskedWithoutFollowingIt) {
  const std::string base = testing::fresh_folder("item-kind");
  fs::create_directories(base + "/folder");
  std::ofstream(base + "/file") << "x";
  fs::create_symlink(base + "/file", base + "/file-link");
  fs::create_directory_symlink(base + "/folder", base + "/folder-link");
  ::mkfifo((base + "/fifo").c_str(), 0600);
  UniqueFd dir(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct Case {
    const char* name;
    ItemKind kind;
    const char* answer;  // empty: as asked
  };
  for (const Case& c : {
           Case{"folder", ItemKind::folder, ""},
           Case{"file", ItemKind::file, ""},
           Case{"fifo", ItemKind::file, ""},  // counted as a file by a scan, never opened
           Case{"file-link", ItemKind::any_kind, ""},
           Case{"folder", ItemKind::file, "CHANGED"},
           Case{"file", ItemKind::folder, "CHANGED"},
           Case{"file-link", ItemKind::file, "CHANGED"},
           Case{"folder-link", ItemKind::folder, "CHANGED"},
           Case{"missing", ItemKind::any_kind, "NOT_FOUND"},
       }) {
    struct stat st {};
    auto failure = check_entry(dir.get(), c.name, c.kind, st);
    // No failure becomes an empty text, so success and error codes are compared in one column.
    EXPECT_EQ(failure ? failure->text : "", c.answer) << c.name;
  }
}

}  // namespace
}  // namespace quillmoor

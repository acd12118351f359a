#include "core/views/tests/tree_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/tests/test_env.hpp"

namespace quillmoor::testing {
namespace {

ScanNode build(const NodeSpec& shape, NodeArena& arena) {
  std::string_view name = arena.copy_name(shape.name);
  if (!shape.dir) return ScanNode::file(name, shape.size, shape.disk);
  ScanNode node = ScanNode::folder(name);
  auto children = arena.new_children(shape.children.size());
  std::uint64_t total = 0;
  std::uint64_t disk_total = 0;
  for (std::size_t i = 0; i < shape.children.size(); ++i) {
    children[i] = build(shape.children[i], arena);
    total += children[i].size();
    disk_total += children[i].disk_size();
  }
  if (!children.empty()) node.set_children(children);
  node.set_size(total);
  node.set_disk_size(disk_total);
  return node;
}

std::string home_folder;
std::vector<std::string> arguments;

}  // namespace

ScanResult make_result(const std::string& root_path, std::vector<NodeSpec> children) {
  NodeArena arena;
  ScanNode root = build(folder(root_path, std::move(children)), arena);
  return ScanResult{NativePath(root_path), ScanTree(root, std::move(arena))};
}

const std::string& test_home() { return home_folder; }
const std::vector<std::string>& program_arguments() { return arguments; }

std::string fresh_folder(const std::string& name) {
  std::string path = home_folder + SEPARATOR + name;
  std::filesystem::create_directories(fs_path(path));
  return path;
}

}  // namespace quillmoor::testing

// The Trash tests move real files: the whole process gets a home of its own,
// set before GIO (or anything else) first reads the environment. On Windows
// the per-user folders the program writes to (its caches under
// LOCALAPPDATA) move there too.
int main(int argc, char** argv) {
  using namespace quillmoor::testing;
  std::string base;
  try {
    base = make_temp_folder("quillmoor-home-");
  } catch (const std::exception&) {
    return 1;
  }
  home_folder = base;
  arguments.assign(argv + 1, argv + argc);
  set_environment("HOME", base);
  set_environment("XDG_DATA_HOME", base + SEPARATOR + "data");
  set_environment("XDG_CONFIG_HOME", base + SEPARATOR + "config");
  set_environment("XDG_CACHE_HOME", base + SEPARATOR + "cache");
  set_environment("LOCALAPPDATA", base + SEPARATOR + "local");
  set_environment("APPDATA", base + SEPARATOR + "roaming");
  unset_environment("DBUS_SESSION_BUS_ADDRESS");
  unset_environment("DISPLAY");
  unset_environment("WAYLAND_DISPLAY");
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(fs_path(base), ignored);  // only the temporary home made above
  return status;
}

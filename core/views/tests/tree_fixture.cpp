#include "core/views/tests/tree_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace quillmoor::testing {
namespace {

ScanNode build(const NodeSpec& shape, NodeArena& arena) {
  std::string_view name = arena.copy_name(shape.name);
  if (!shape.dir) return ScanNode::file(name, shape.size);
  ScanNode node = ScanNode::folder(name);
  auto children = arena.new_children(shape.children.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < shape.children.size(); ++i) {
    children[i] = build(shape.children[i], arena);
    total += children[i].size();
  }
  if (!children.empty()) node.set_children(children);
  node.set_size(total);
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
  std::string path = home_folder + "/" + name;
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace quillmoor::testing

// The Trash tests move real files: the whole process gets a home of its own,
// set before GIO (or anything else) first reads the environment.
int main(int argc, char** argv) {
  std::string base = std::filesystem::temp_directory_path().string() + "/quillmoor-home-XXXXXX";
  if (::mkdtemp(base.data()) == nullptr) return 1;
  quillmoor::testing::home_folder = base;
  quillmoor::testing::arguments.assign(argv + 1, argv + argc);
  ::setenv("HOME", base.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);  // only the temporary home made above
  return status;
}

#pragma once
// In-memory scan trees for tests, described as nested lists, and a temporary
// home folder for the whole test process so nothing touches the real one.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/scan/app_state.hpp"

namespace quillmoor::testing {

struct NodeSpec {
  std::string name;
  bool dir = false;
  std::uint64_t size = 0;  // files only; a folder's is the sum of its children's
  std::vector<NodeSpec> children;
  std::uint64_t disk = 0;  // likewise for the space on disk
};

inline NodeSpec file(std::string name, std::uint64_t size, std::uint64_t disk = 0) {
  return {std::move(name), false, size, {}, disk};
}
inline NodeSpec folder(std::string name, std::vector<NodeSpec> children = {}) {
  return {std::move(name), true, 0, std::move(children), 0};
}

// A native path from test text (the page's wire form is tested on its own).
inline NativePath native(std::string_view path) { return NativePath(std::string(path)); }

// A result whose root is named `root_path` and holds `children` in the order
// given (not re-sorted, so tests can hold orders a removal leaves behind).
ScanResult make_result(const std::string& root_path, std::vector<NodeSpec> children);

// The temporary home the test process runs in (HOME and XDG_DATA_HOME point
// into it; set before anything reads them).
const std::string& test_home();

// A folder `name` inside the test home, created if missing; returns its path.
std::string fresh_folder(const std::string& name);

// The test program's own arguments after its name, as main received them.
const std::vector<std::string>& program_arguments();

}  // namespace quillmoor::testing

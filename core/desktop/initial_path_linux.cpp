// Linux: the arguments as the kernel recorded them at start, before any
// toolkit took its own options out of argv.
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/desktop/initial_path.hpp"

namespace quillmoor {

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  bool program_name = true;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    if (!program_name) out.emplace_back(raw, start, end - start);
    program_name = false;
    start = end + 1;
  }
  return out;
}

std::optional<std::string> absolute_path(const std::string& native) {
  char resolved[PATH_MAX];
  if (::realpath(native.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace quillmoor

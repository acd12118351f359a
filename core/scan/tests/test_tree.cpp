#include "core/scan/tests/test_tree.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace quillmoor::testing {
namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

TempTree::TempTree() {
  std::string base = std::filesystem::temp_directory_path().string() + "/quillmoor-test-XXXXXX";
  check(::mkdtemp(base.data()) != nullptr, "mkdtemp");
  root_ = base;
}

TempTree::~TempTree() {
  // rm copes with trees deeper than PATH_MAX, which std::filesystem does not.
  ::chmod(root_.c_str(), 0700);
  const char* argv[] = {"rm", "-rf", "--", root_.c_str(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

void TempTree::dir(std::string_view rel) const { std::filesystem::create_directories(at(rel)); }

void TempTree::file(std::string_view rel, std::uint64_t size) const {
  std::filesystem::path p(at(rel));
  std::filesystem::create_directories(p.parent_path());
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "create " + p.string());
  int rc = ::ftruncate(fd, static_cast<off_t>(size));
  ::close(fd);
  check(rc == 0, "ftruncate");
}

void TempTree::symlink(std::string_view target, std::string_view rel) const {
  std::filesystem::path p(at(rel));
  std::filesystem::create_directories(p.parent_path());
  check(::symlink(std::string(target).c_str(), p.c_str()) == 0, "symlink");
}

void TempTree::chain(std::string_view rel, int depth, std::string_view name, std::uint64_t leaf_size,
                     std::string_view sibling) const {
  dir(rel);
  int fd = ::open(at(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(fd >= 0, "open chain base");
  std::string n(name);
  std::string side(sibling);
  for (int i = 0; i < depth; ++i) {
    if (!side.empty()) check(::mkdirat(fd, side.c_str(), 0755) == 0, "mkdirat sibling");
    check(::mkdirat(fd, n.c_str(), 0755) == 0, "mkdirat");
    int next = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    check(next >= 0, "openat");
    fd = next;
  }
  int leaf = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(fd);
  check(leaf >= 0, "leaf");
  int rc = ::ftruncate(leaf, static_cast<off_t>(leaf_size));
  ::close(leaf);
  check(rc == 0, "ftruncate leaf");
}

std::vector<std::string> child_names(const ScanNode& node) {
  std::vector<std::string> out;
  for (const auto& c : node.children()) out.emplace_back(c.name());
  return out;
}

const ScanNode* child(const ScanNode& node, std::string_view name) {
  for (const auto& c : node.children())
    if (c.name() == name) return &c;
  return nullptr;
}

TreeCounts count_tree(const ScanNode& root) {
  TreeCounts counts;
  // Explicit stack: the chain tests build trees 10,000 levels deep.
  std::vector<const ScanNode*> todo{&root};
  while (!todo.empty()) {
    const ScanNode* n = todo.back();
    todo.pop_back();
    if (!n->is_dir()) {
      ++counts.files;
      counts.file_bytes += n->size();
      continue;
    }
    ++counts.folders;
    std::uint64_t sum = 0;
    std::uint64_t prev = UINT64_MAX;
    for (const auto& c : n->children()) {
      sum += c.size();
      if (c.size() > prev) counts.sorted = false;
      prev = c.size();
      todo.push_back(&c);
    }
    if (sum != n->size()) counts.sizes_consistent = false;
  }
  return counts;
}

}  // namespace quillmoor::testing

// Linux bodies of the fixture trees: descriptors all the way, so chains may
// go far past PATH_MAX.
#include "core/scan/tests/test_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "core/base/unique_fd.hpp"
#include "core/scan/scan_control.hpp"

namespace quillmoor::testing {
namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Removes everything in the folder open as `fd` except its sub-folders, and
// gives back the name of one sub-folder left, or "" when none is.
std::string empty_files_of(int fd) {
  std::string sub;
  UniqueFd own(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = own.valid() ? ::fdopendir(own.get()) : nullptr;
  if (dir == nullptr) return sub;
  own.release();  // the stream owns it now
  while (const dirent* d = ::readdir(dir)) {
    std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    bool is_dir =
        d->d_type == DT_DIR ||
        (d->d_type == DT_UNKNOWN && ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode));
    if (!is_dir) {
      ::unlinkat(fd, d->d_name, 0);
    } else if (sub.empty()) {
      sub = name;
    }
  }
  ::closedir(dir);
  return sub;
}

// Removes a whole test tree with two descriptors at most and no recursion,
// however deep it goes (rm and std::filesystem are very slow, or fail, on
// chains far past PATH_MAX). It climbs back up with "..", which is sound
// only because nothing else touches the tree.
void remove_tree(const std::string& root) {
  ::chmod(root.c_str(), 0700);
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return;
  std::vector<std::string> names;  // from the root down to `fd`
  for (;;) {
    std::string sub = empty_files_of(fd.get());
    if (!sub.empty()) {
      ::fchmodat(fd.get(), sub.c_str(), 0700, 0);
      UniqueFd below(::openat(fd.get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!below.valid()) return;  // cannot go on: leave the rest behind
      fd = std::move(below);
      names.push_back(std::move(sub));
      continue;
    }
    if (names.empty()) {
      fd.reset();
      ::rmdir(root.c_str());
      return;
    }
    fd = UniqueFd(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return;
    if (::unlinkat(fd.get(), names.back().c_str(), AT_REMOVEDIR) != 0) return;  // a mount left behind
    names.pop_back();
  }
}

}  // namespace

TempTree::~TempTree() { remove_tree(root_); }

void TempTree::dir(std::string_view rel) const { std::filesystem::create_directories(at(rel)); }

void TempTree::file(std::string_view rel, std::uint64_t size) const {
  std::filesystem::path p(at(rel));
  std::filesystem::create_directories(p.parent_path());
  UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  check(fd.valid(), "create " + p.string());
  check(::ftruncate(fd.get(), static_cast<off_t>(size)) == 0, "ftruncate");
}

void TempTree::symlink(std::string_view target, std::string_view rel) const {
  std::filesystem::path p(at(rel));
  std::filesystem::create_directories(p.parent_path());
  check(::symlink(std::string(target).c_str(), p.c_str()) == 0, "symlink");
}

void TempTree::chain(std::string_view rel, int depth, std::string_view name, std::uint64_t leaf_size,
                     std::string_view sibling) const {
  dir(rel);
  UniqueFd fd(::open(at(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  check(fd.valid(), "open chain base");
  std::string n(name);
  std::string side(sibling);
  for (int i = 0; i < depth; ++i) {
    if (!side.empty()) check(::mkdirat(fd.get(), side.c_str(), 0755) == 0, "mkdirat sibling");
    check(::mkdirat(fd.get(), n.c_str(), 0755) == 0, "mkdirat");
    fd = UniqueFd(::openat(fd.get(), n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    check(fd.valid(), "openat");
  }
  UniqueFd leaf(::openat(fd.get(), "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  check(leaf.valid(), "leaf");
  check(::ftruncate(leaf.get(), static_cast<off_t>(leaf_size)) == 0, "ftruncate leaf");
}

}  // namespace quillmoor::testing

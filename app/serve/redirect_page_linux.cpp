// The redirect file on Linux: in $XDG_RUNTIME_DIR when that is private to
// this user (the session's own tmpfs), else in a fresh mkdtemp folder under
// /tmp (made 0700 by mkdtemp). The file is created through a descriptor of
// the folder that was checked, so a folder swapped for another after the
// check is never written into.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "app/serve/random_token.hpp"
#include "app/serve/redirect_page.hpp"
#include "core/base/unique_fd.hpp"

namespace quillmoor {

struct RedirectPage::Files {
  UniqueFd folder;  // the folder holding the file
  std::string folder_path;
  bool folder_is_ours = false;  // made by us, removed with the file
  std::string name;             // the file's name in it; empty when none
};

namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The folder opened without following a final link, if it passes the test.
UniqueFd open_private_folder(const char* path) {
  if (path == nullptr || path[0] != '/') return UniqueFd();
  UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return UniqueFd();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return UniqueFd();
  }
  return fd;
}

std::optional<std::string> write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return errno_text("cannot write the page that opens the browser");
    done += static_cast<std::size_t>(wrote);
  }
  return std::nullopt;
}

}  // namespace

bool is_private_folder(const char* path) { return open_private_folder(path).valid(); }

RedirectPage::RedirectPage() : files_(std::make_unique<Files>()) {}

RedirectPage::~RedirectPage() { remove(); }

std::optional<std::string> RedirectPage::write(const std::string& address) {
  std::array<unsigned char, 12> random{};
  if (auto failure = fill_from_system(random)) return failure->reason;
  std::lock_guard lock(mutex_);
  if (!files_->name.empty()) return std::string("the page that opens the browser was already written");

  Files files;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  files.folder = open_private_folder(runtime);
  if (files.folder.valid()) {
    files.folder_path = runtime;
  } else {
    std::string made = "/tmp/quillmoor-serve-XXXXXX";
    if (::mkdtemp(made.data()) == nullptr) return errno_text("cannot make a private folder in /tmp");
    files.folder_path = made;
    files.folder_is_ours = true;
    files.folder = open_private_folder(made.c_str());
    if (!files.folder.valid()) {
      ::rmdir(made.c_str());
      return "the folder " + made + " was replaced before the page could be written into it";
    }
  }

  const std::string name = "quillmoor-serve-" + lower_hex(random) + ".html";
  UniqueFd file(::openat(files.folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) {
    std::string why = errno_text("cannot create the page that opens the browser");
    if (files.folder_is_ours) ::rmdir(files.folder_path.c_str());
    return why;
  }
  files.name = name;
  *files_ = std::move(files);
  auto failed = write_all(file.get(), redirect_page_html(address));
  if (!failed && !file.close()) failed = errno_text("cannot write the page that opens the browser");
  if (failed) {
    // Not `remove()`: the mutex is held.
    ::unlinkat(files_->folder.get(), files_->name.c_str(), 0);
    if (files_->folder_is_ours) ::rmdir(files_->folder_path.c_str());
    *files_ = Files();
  }
  return failed;
}

std::string RedirectPage::location() const {
  std::lock_guard lock(mutex_);
  if (files_->name.empty()) return {};
  return files_->folder_path + "/" + files_->name;
}

void RedirectPage::remove() noexcept {
  std::lock_guard lock(mutex_);
  if (files_->name.empty()) return;
  // By the descriptor of the folder that was checked, never by a path that
  // may lead elsewhere now.
  ::unlinkat(files_->folder.get(), files_->name.c_str(), 0);
  if (files_->folder_is_ours) ::rmdir(files_->folder_path.c_str());
  *files_ = Files();
}

}  // namespace quillmoor

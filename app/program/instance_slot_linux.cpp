// Linux: slot n is an exclusive flock on `<data_dir>/slot-n.lock`. Locks on
// separate opens conflict even within one process, and the kernel drops
// them when the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <system_error>

#include "app/program/instance_slot.hpp"
#include "core/base/unique_fd.hpp"

namespace quillmoor {
namespace {

// The lock file must be a plain file of ours: a link planted in its place is
// not followed, and a FIFO or device is never locked (or opened for long).
std::shared_ptr<const void> lock_slot(const std::filesystem::path& file) {
  auto fd = std::make_shared<UniqueFd>(
      ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (!fd->valid()) return nullptr;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
  return fd;
}

}  // namespace

std::optional<InstanceSlot> take_instance_slot(const WebviewProfile& base, std::string_view) {
  std::error_code ec;
  std::filesystem::create_directories(base.data_dir, ec);
  for (unsigned n = 1; n <= INSTANCE_SLOTS; ++n) {
    auto hold = lock_slot(base.data_dir / ("slot-" + std::to_string(n) + ".lock"));
    if (!hold) continue;
    InstanceSlot slot{n, profile_for_slot(base, n), std::move(hold)};
    std::filesystem::create_directories(slot.profile.data_dir, ec);
    std::filesystem::create_directories(slot.profile.cache_dir, ec);
    return slot;
  }
  return std::nullopt;
}

}  // namespace quillmoor

// Linux listing: one descriptor per open folder, opened relative to its
// parent's descriptor, so no full path is ever built and paths longer than
// PATH_MAX work. Names come from getdents64; type, mount and length from one
// metadata call per entry relative to the folder's descriptor. A sub-folder is
// checked again on the descriptor actually opened, so a mount made over it
// after the listing is never entered.
//
// Threads: read_listing runs on the task that opened the folder; for very
// large folders it spreads the statx calls over the pool, each call writing
// only its own entry's slot. Its working space is per thread (`scratch`).
#include "core/scan/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace quillmoor::listing {

struct Folder {
  int fd = -1;
  // The mount the folder lives on; a sub-folder on another one is a mount
  // point and is skipped, like a Windows volume mount point.
  MountIdentity mount;
  FolderId id;

  ~Folder() { close_fd(); }
  void close_fd() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

void FolderCloser::operator()(Folder* folder) const noexcept { delete folder; }

namespace {

constexpr unsigned STATX_FLAGS = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr unsigned STATX_MASK = STATX_TYPE | STATX_SIZE | STATX_MNT_ID;
// Below this many entries the statx calls of a folder run on one thread: the
// pool's hand-off would cost more than it saves.
constexpr std::size_t PARALLEL_STAT_THRESHOLD = 1024;

MountIdentity mount_of(const struct statx& sx) {
  MountIdentity id;
  id.dev = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  id.has_mnt_id = (sx.stx_mask & STATX_MNT_ID) != 0;
  id.mnt_id = id.has_mnt_id ? sx.stx_mnt_id : 0;
  return id;
}

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

// Takes over `fd` and reads the mount it lies on from the descriptor itself,
// not from any name, so it describes the folder that was really opened.
Opened adopt(int fd) {
  FolderPtr folder(new Folder);
  folder->fd = fd;
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0 ||
      !S_ISDIR(sx.stx_mode)) {
    return {nullptr, OpenStatus::unreadable};
  }
  folder->mount = mount_of(sx);
  folder->id = {folder->mount.dev, sx.stx_ino};
  return {std::move(folder), OpenStatus::opened};
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

enum class Verdict : std::uint8_t {
  drop,   // a link, a mount point, or gone since the listing
  error,  // could not be measured: left out, and the listing is partial
  file,
  folder,
};

struct Probe {
  Verdict verdict = Verdict::drop;
  std::uint64_t size = 0;
};

Probe failed_probe() { return {errno == ENOENT ? Verdict::drop : Verdict::error, 0}; }

// One metadata call per entry, chosen by the type the listing already gave:
// links cost nothing (they are never counted), files need only their length
// (plain fstatat, the cheapest call), and folders need their mount identity
// (statx with the mount id, so a bind mount of the same device is caught).
Probe probe(const Folder& folder, const char* name, unsigned char type) {
  if (type == DT_LNK) return {};
  if (type != DT_DIR && type != DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(folder.fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return failed_probe();
    if (S_ISLNK(st.st_mode)) return {};
    if (!S_ISDIR(st.st_mode)) return {Verdict::file, static_cast<std::uint64_t>(st.st_size)};
    // The entry changed into a folder since it was listed: look again below.
  }
  struct statx sx {};
  if (::statx(folder.fd, name, static_cast<int>(STATX_FLAGS), STATX_MASK, &sx) != 0) return failed_probe();
  if (S_ISLNK(sx.stx_mode)) return {};
  if (S_ISDIR(sx.stx_mode)) {
    if (is_other_mount(folder.mount, mount_of(sx))) return {};
    return {Verdict::folder, 0};
  }
  // Regular files, devices, fifos and sockets all count as files of their
  // logical length.
  return {Verdict::file, sx.stx_size};
}

// Per-thread working space of read_listing, reused across folders so a walk
// of many folders does not allocate it afresh for each one.
struct Scratch {
  std::string dirents;  // getdents64's buffer
  std::string raw;      // the raw names, NUL-separated
  std::vector<std::uint32_t> raw_offsets;
  std::vector<unsigned char> types;
  std::vector<Probe> probes;
};
thread_local Scratch scratch;

}  // namespace

Opened open_root(std::string_view path_text) {
  std::string path(path_text);
  if (path.empty() || path.find('\0') != std::string::npos) return {nullptr, OpenStatus::unreadable};
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {nullptr, out_of_descriptors(errno) ? OpenStatus::no_descriptors : OpenStatus::unreadable};
  return adopt(fd);
}

Opened open_child(const Folder& parent, std::string_view key) {
  if (parent.fd < 0) return {nullptr, OpenStatus::unreadable};
  std::string name(key);
  int fd = ::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (out_of_descriptors(err)) return {nullptr, OpenStatus::no_descriptors};
    // Replaced by a link since the listing: links are skipped, not unreadable.
    struct stat st {};
    if (err == ELOOP ||
        (err == ENOTDIR && ::fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))) {
      return {nullptr, OpenStatus::skipped};
    }
    return {nullptr, OpenStatus::unreadable};
  }
  Opened opened = adopt(fd);
  if (opened.status == OpenStatus::opened && is_other_mount(parent.mount, opened.folder->mount)) {
    // Something was mounted here after the listing saw a plain folder.
    return {nullptr, OpenStatus::skipped};
  }
  return opened;
}

FolderId id_of(const Folder& folder) { return folder.id; }

Opened open_parent(const Folder& folder, const FolderId& expected) {
  if (folder.fd < 0) return {nullptr, OpenStatus::unreadable};
  int fd = ::openat(folder.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {nullptr, out_of_descriptors(errno) ? OpenStatus::no_descriptors : OpenStatus::unreadable};
  Opened opened = adopt(fd);
  if (opened.status == OpenStatus::opened && !(opened.folder->id == expected)) return {nullptr, OpenStatus::unreadable};
  return opened;
}

ListStatus read_listing(Folder& folder, Listing& out) {
  out.clear();
  if (folder.fd < 0) return ListStatus::unreadable;
  bool partial = false;

  // Phase 1: the raw names, NUL-separated in `raw`, all read before any is
  // looked at, so the listing is complete (or as complete as the system let
  // it be) before the descriptor is used for anything else.
  std::string& buf = scratch.dirents;
  if (buf.size() < 64 * 1024) buf.resize(64 * 1024);
  std::string& raw = scratch.raw;
  std::vector<std::uint32_t>& raw_offsets = scratch.raw_offsets;
  std::vector<unsigned char>& types = scratch.types;
  raw.clear();
  raw_offsets.clear();
  types.clear();
  ScanControl* const counters = out.counters;
  bool started = false;
  for (;;) {
    ssize_t n = ::getdents64(folder.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!started) return ListStatus::unreadable;
      partial = true;  // failed part-way: keep what was read
      break;
    }
    started = true;
    if (n == 0) break;
    std::uint64_t regular = 0;
    for (ssize_t pos = 0; pos < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf.data() + pos);
      pos += d->d_reclen;
      if (is_dot_or_dotdot(d->d_name)) continue;
      raw_offsets.push_back(static_cast<std::uint32_t>(raw.size()));
      types.push_back(d->d_type);
      regular += d->d_type == DT_REG;
      raw.append(d->d_name);
      raw.push_back('\0');
    }
    // Regular files by the listing's own word, counted as they come; phase
    // 2 corrects the count by what the metadata calls find.
    if (counters != nullptr && regular != 0) counters->files.fetch_add(regular, std::memory_order_relaxed);
  }

  // Phase 2: one metadata call per entry (none for links).
  const std::size_t count = raw_offsets.size();
  std::vector<Probe>& probes = scratch.probes;
  probes.assign(count, Probe{});
  auto probe_range = [&](std::size_t lo, std::size_t hi) {
    std::uint64_t files = 0;
    std::uint64_t precounted = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      probes[i] = probe(folder, raw.data() + raw_offsets[i], types[i]);
      precounted += types[i] == DT_REG;
      if (probes[i].verdict != Verdict::file) continue;
      ++files;
      bytes = saturating_add(bytes, probes[i].size);
    }
    if (counters == nullptr) return;
    // One addition per range: what was found minus what phase 1 assumed
    // (a wrapping add of the difference, which never takes the total below
    // what this folder already added).
    if (files != precounted) counters->files.fetch_add(files - precounted, std::memory_order_relaxed);
    counters->add_bytes(bytes);
  };
  if (count >= PARALLEL_STAT_THRESHOLD) {
    // Isolated, so a thread waiting here only helps with these calls and
    // never wanders off into another folder's work while holding this one.
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 256),
                        [&](const tbb::blocked_range<std::size_t>& r) { probe_range(r.begin(), r.end()); });
    });
  } else {
    probe_range(0, count);
  }

  // Phase 3: keep files and same-mount folders under their raw names.
  out.entries.reserve(count);
  out.text.reserve(raw.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (probes[i].verdict == Verdict::error) partial = true;
    if (probes[i].verdict != Verdict::file && probes[i].verdict != Verdict::folder) continue;
    std::string_view name(raw.data() + raw_offsets[i]);
    Entry e;
    e.is_dir = probes[i].verdict == Verdict::folder;
    e.size = probes[i].size;
    e.name_offset = static_cast<std::uint32_t>(out.text.size());
    e.name_length = static_cast<std::uint32_t>(name.size());
    e.key_offset = e.name_offset;
    e.key_length = e.name_length;
    out.text.append(name);
    out.entries.push_back(e);
  }
  out.counted = counters != nullptr;
  return partial ? ListStatus::partial : ListStatus::complete;
}

}  // namespace quillmoor::listing

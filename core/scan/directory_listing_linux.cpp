// Linux listing: one descriptor per open folder, opened relative to its
// parent's descriptor, so no full path is ever built and paths longer than
// PATH_MAX work. Names come from getdents64; type, mount, length and allocated
// blocks from one metadata call per entry relative to the folder's descriptor. A sub-folder is
// checked again on the descriptor actually opened, so a mount made over it
// after the listing is never entered.
//
// Threads: read_listing runs on the task that opened the folder; for very
// large folders it spreads the metadata calls over the pool, each call
// writing only its own entry's node (and handing files with several names
// to the walk's shared HardLinkSet); the arena is touched only by the
// listing's own thread (names before, the array before and after the calls).
// Its getdents64 buffer is per thread.
#include "core/scan/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/base/unique_fd.hpp"
#include "core/scan/children_builder.hpp"

namespace quillmoor::listing {

struct Folder {
  UniqueFd fd;
  // The mount the folder lives on; a sub-folder on another one is a mount
  // point and is skipped, like a Windows volume mount point.
  MountIdentity mount;
  FolderId id;
};

void FolderCloser::operator()(Folder* folder) const noexcept { delete folder; }

namespace {

constexpr unsigned STATX_FLAGS = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr unsigned STATX_MASK = STATX_TYPE | STATX_SIZE | STATX_MNT_ID | STATX_BLOCKS | STATX_NLINK | STATX_INO;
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
  folder->fd.reset(fd);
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
  std::uint64_t disk = 0;
};

Probe failed_probe() { return {errno == ENOENT ? Verdict::drop : Verdict::error, 0, 0}; }

// A file's disk space: its 512-byte blocks (what the file system reports,
// whatever its own block size). A file with several names is handed to the
// walk's HardLinkSet instead, which charges it to one of them once the walk
// is over, so each name starts at nothing. `dev` is in st_dev's encoding so
// both metadata calls name a file alike; `name` is the node's own, in the
// arena.
std::uint64_t disk_space(const char* name, std::uint64_t blocks, std::uint64_t links, std::uint64_t dev,
                         std::uint64_t ino, HardLinkSet* hard_links) {
  constexpr std::uint64_t MOST = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t disk = blocks > MOST / 512 ? MOST : blocks * 512;
  if (links > 1 && hard_links != nullptr) {
    hard_links->add(name, LinkedFile{dev, ino, links, disk});
    return 0;
  }
  return disk;
}

// One metadata call per entry, chosen by the type the listing already gave:
// links cost nothing (they are never counted), files need only their length
// (plain fstatat, the cheapest call), and folders need their mount identity
// (statx with the mount id, so a bind mount of the same device is caught).
Probe probe(const Folder& folder, const char* name, unsigned char type, HardLinkSet* hard_links) {
  if (type == DT_LNK) return {};
  if (type != DT_DIR && type != DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(folder.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return failed_probe();
    if (S_ISLNK(st.st_mode)) return {};
    if (!S_ISDIR(st.st_mode)) {
      return {Verdict::file, static_cast<std::uint64_t>(st.st_size),
              disk_space(name, static_cast<std::uint64_t>(st.st_blocks), st.st_nlink, st.st_dev, st.st_ino,
                         hard_links)};
    }
    // The entry changed into a folder since it was listed: look again below.
  }
  struct statx sx {};
  if (::statx(folder.fd.get(), name, static_cast<int>(STATX_FLAGS), STATX_MASK, &sx) != 0) return failed_probe();
  if (S_ISLNK(sx.stx_mode)) return {};
  if (S_ISDIR(sx.stx_mode)) {
    if (is_other_mount(folder.mount, mount_of(sx))) return {};
    return {Verdict::folder, 0, 0};
  }
  // Regular files, devices, fifos and sockets all count as files of their
  // logical length. A file system that reports no blocks or no link count
  // gives the file no disk space rather than a guess, and no sharing.
  const std::uint64_t blocks = (sx.stx_mask & STATX_BLOCKS) != 0 ? sx.stx_blocks : 0;
  const std::uint64_t links = (sx.stx_mask & STATX_NLINK) != 0 && (sx.stx_mask & STATX_INO) != 0 ? sx.stx_nlink : 1;
  return {Verdict::file, sx.stx_size,
          disk_space(name, blocks, links, makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, hard_links)};
}

// getdents64's buffer, per thread and reused across folders.
thread_local std::string dirents;

// Raises the live counters by one batch's findings. `files` may be a
// wrapping difference (see probe_range); the total never goes below what the
// listing added before.
void raise(const Listing& out, std::uint64_t files, std::uint64_t bytes) {
  if (out.counters == nullptr || (files == 0 && bytes == 0)) return;
  if (files != 0) out.counters->files.fetch_add(files, std::memory_order_relaxed);
  out.counters->add_bytes(bytes);
  if (out.counters_raised) out.counters_raised();
}

}  // namespace

Opened open_root(std::string_view path_text) {
  std::string path(path_text);
  if (path.empty() || path.find('\0') != std::string::npos) return {nullptr, OpenStatus::unreadable};
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {nullptr, out_of_descriptors(errno) ? OpenStatus::no_descriptors : OpenStatus::unreadable};
  return adopt(fd);
}

Opened open_child(const Folder& parent, std::string_view key) {
  if (!parent.fd.valid()) return {nullptr, OpenStatus::unreadable};
  std::string name(key);
  int fd = ::openat(parent.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (out_of_descriptors(err)) return {nullptr, OpenStatus::no_descriptors};
    // Replaced by a link since the listing: links are skipped, not unreadable.
    struct stat st {};
    if (err == ELOOP || (err == ENOTDIR && ::fstatat(parent.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISLNK(st.st_mode))) {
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
  if (!folder.fd.valid()) return {nullptr, OpenStatus::unreadable};
  int fd = ::openat(folder.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {nullptr, out_of_descriptors(errno) ? OpenStatus::no_descriptors : OpenStatus::unreadable};
  Opened opened = adopt(fd);
  if (opened.status == OpenStatus::opened && !(opened.folder->id == expected)) return {nullptr, OpenStatus::unreadable};
  return opened;
}

ListStatus read_listing(Folder& folder, NodeArena& arena, Listing& out) {
  out.clear();
  if (!folder.fd.valid()) return ListStatus::unreadable;
  bool partial = false;

  // Phase 1: the names, copied straight into the tree's arena, all read
  // before any is looked at, so the listing is complete (or as complete as
  // the system let it be) before the descriptor is used for anything else.
  // Each entry is at once a node; until phase 2 it holds the listing's type
  // in place of its size. Links are left out here already: they are never
  // counted.
  std::string& buf = dirents;
  if (buf.size() < 64 * 1024) buf.resize(64 * 1024);
  ChildrenBuilder builder(arena);
  bool started = false;
  for (;;) {
    ssize_t n = ::getdents64(folder.fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!started) return ListStatus::unreadable;
      partial = true;  // failed part-way: keep what was read
      break;
    }
    started = true;
    if (n == 0) break;
    // Regular files by the listing's own word, counted as they come, a
    // batch at a time (one buffer holds about two thousand entries); phase
    // 2 corrects the count by what the metadata calls find.
    std::uint64_t regular = 0;
    std::size_t in_batch = 0;
    for (ssize_t pos = 0; pos < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf.data() + pos);
      pos += d->d_reclen;
      if (is_dot_or_dotdot(d->d_name) || d->d_type == DT_LNK) continue;
      builder.push_back(ScanNode::file(arena.copy_name(d->d_name), d->d_type));
      regular += d->d_type == DT_REG;
      if (++in_batch == COUNTER_BATCH) {
        raise(out, regular, 0);
        regular = 0;
        in_batch = 0;
      }
    }
    raise(out, regular, 0);
  }

  // Phase 2: one metadata call per entry, each writing its own node.
  const std::span<ScanNode> nodes = builder.nodes();
  const std::size_t count = nodes.size();
  std::atomic<bool> failed{false};
  auto probe_batch = [&](std::size_t lo, std::size_t hi) {
    std::uint64_t files = 0;
    std::uint64_t precounted = 0;
    std::uint64_t bytes = 0;
    bool error = false;
    for (std::size_t i = lo; i < hi; ++i) {
      const std::string_view name = nodes[i].name();
      const auto type = static_cast<unsigned char>(nodes[i].size());
      const Probe p = probe(folder, name.data(), type, out.hard_links);
      precounted += type == DT_REG;
      nodes[i] = ScanNode();
      switch (p.verdict) {
        case Verdict::file:
          nodes[i] = ScanNode::file(name, p.size, p.disk);
          ++files;
          bytes = saturating_add(bytes, p.size);
          break;
        case Verdict::folder:
          nodes[i] = ScanNode::folder(name);
          break;
        case Verdict::error:
          error = true;
          break;
        case Verdict::drop:
          break;
      }
      // Dropped entries keep the default node: a file with no name, which no
      // real entry can be.
    }
    if (error) failed.store(true, std::memory_order_relaxed);
    // One raise per batch: what was found minus what phase 1 assumed (a
    // wrapping add of the difference).
    raise(out, files - precounted, bytes);
  };
  // The pool hands out ranges of any length (tens of thousands of entries in
  // a huge folder), so they are measured batch by batch.
  auto probe_range = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t batch = lo; batch < hi; batch += COUNTER_BATCH) {
      probe_batch(batch, std::min(hi, batch + COUNTER_BATCH));
    }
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
  if (failed.load(std::memory_order_relaxed)) partial = true;

  // Phase 3: close up over the dropped entries (rare: errors, entries gone
  // since the listing, mount points) and note the sub-folders. The dropped
  // entries' names stay unused in the arena.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ScanNode node = nodes[i];
    if (!node.is_dir() && node.name().empty()) continue;
    nodes[kept] = node;
    if (node.is_dir()) {
      const std::string_view name = node.name();
      out.folders.push_back(SubFolder{static_cast<std::uint32_t>(kept), static_cast<std::uint32_t>(out.keys.size()),
                                      static_cast<std::uint32_t>(name.size())});
      out.keys.append(name);
    } else {
      ++out.files;
      out.bytes = saturating_add(out.bytes, node.size());
    }
    ++kept;
  }
  out.nodes = builder.finish(kept);
  out.counted = out.counters != nullptr;
  return partial ? ListStatus::partial : ListStatus::complete;
}

}  // namespace quillmoor::listing

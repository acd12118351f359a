#include "core/scan/ntfs/tree_builder.hpp"

#include <algorithm>
#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/child_order.hpp"
#include "core/scan/hard_link_set.hpp"
#include "core/scan/scan_control.hpp"

namespace quillmoor::ntfs {
namespace {

constexpr std::uint32_t NONE = 0xFFFF'FFFFu;

// A record's state: its sequence number in the low 16 bits, then flags,
// then (top byte) how many names it has, stopping at 255.
constexpr std::uint32_t SEQUENCE = 0xFFFFu;
constexpr std::uint32_t IN_USE = 1u << 16;    // an in-use base record
constexpr std::uint32_t DIR = 1u << 17;       // a folder
constexpr std::uint32_t HIDDEN = 1u << 18;    // a name surrogate: left out with everything below
constexpr std::uint32_t PLACED = 1u << 19;    // has a name in the tree
constexpr std::uint32_t EXTENDED = 1u << 20;  // extension records add to it
constexpr std::uint32_t STREAMS = 1u << 21;   // has alternate data streams
constexpr std::uint32_t SYSTEM = 1u << 22;    // the file system's own, or below $Extend
constexpr std::uint32_t REACHED = 1u << 23;   // a folder reached from the volume's root
constexpr int NAMES_SHIFT = 24;

// Reparse tags with this bit stand for another name (symbolic links,
// junctions, mount points); the walk does not follow them either.
constexpr std::uint32_t NAME_SURROGATE = 0x2000'0000u;

// A folder's node while names are gathered: its size (set only once its
// children are known) holds the name's place among its record's names.
ScanNode folder_node(std::string_view name, std::uint64_t rank) {
  ScanNode node = ScanNode::folder(name);
  node.set_size(rank);
  return node;
}

std::uint16_t sequence_of(std::uint32_t state) { return static_cast<std::uint16_t>(state & SEQUENCE); }

std::uint32_t with_names(std::uint32_t state, std::uint32_t more) {
  const std::uint32_t names = std::min<std::uint32_t>((state >> NAMES_SHIFT) + more, 255);
  return (state & ((1u << NAMES_SHIFT) - 1)) | names << NAMES_SHIFT;
}

// The disk space a record's streams take: its unnamed stream's and all of
// its alternate streams'.
std::uint64_t disk_of(bool has_data, const StreamSizes& data, const StreamSizes& streams) {
  return saturating_add(has_data ? data.allocated : 0, streams.allocated);
}

// Splits a path inside the volume into its components; both separators
// count and empty components are passed over.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const std::size_t cut = path.find_first_of("/\\");
    const std::string_view part = path.substr(0, cut);
    if (!part.empty()) out.push_back(part);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

TreeBuilder::TreeBuilder(std::uint64_t records, std::uint64_t serial)
    : records_(std::min<std::uint64_t>(records, NONE)),
      serial_(serial),
      state_(static_cast<std::size_t>(records_), 0),
      bucket_(static_cast<std::size_t>(records_), NONE) {}

std::string_view TreeBuilder::store_name(std::span<const std::byte> utf16) {
  const std::size_t units = utf16.size() / 2;
  scratch_.clear();
  bool plain = units > 0;
  for (std::size_t i = 0; i < units && plain; ++i) {
    const unsigned unit = std::to_integer<unsigned>(utf16[2 * i]) | std::to_integer<unsigned>(utf16[2 * i + 1]) << 8;
    // NUL would cut the name short and '/' would split it: neither can be
    // in a name NTFS made, so a damaged one shows them as U+FFFD.
    if (unit >= 0x80 || unit == 0 || unit == '/') plain = false;
    scratch_.push_back(static_cast<char>(unit));
  }
  if (!plain) {
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) {
      const char16_t unit = static_cast<char16_t>(std::to_integer<unsigned>(utf16[2 * i]) |
                                                  std::to_integer<unsigned>(utf16[2 * i + 1]) << 8);
      text[i] = unit == 0 || unit == u'/' ? u'\uFFFD' : unit;
    }
    scratch_ = text.empty() ? std::string("\xEF\xBF\xBD") : utf16_to_wtf8(text);
  }
  return arena_.copy_name(scratch_);
}

void TreeBuilder::add_name(std::uint32_t owner, const RecordName& name, ScanNode node) {
  const std::uint64_t parent = name.parent.record;
  std::uint32_t& slot = bucket_[static_cast<std::size_t>(parent)];
  if (slot == NONE) {
    slot = static_cast<std::uint32_t>(buckets_.size());
    buckets_.emplace_back().parent_sequence = name.parent.sequence;
  }
  Bucket& bucket = buckets_[slot];
  if (bucket.parent_sequence != name.parent.sequence) {
    strays_.push_back({node, owner, static_cast<std::uint32_t>(parent), name.parent.sequence});
    return;
  }
  bucket.nodes.push_back(node);
  bucket.owners.push_back(owner);
}

void TreeBuilder::add(std::uint64_t record, const RecordDigest& digest) {
  if (record >= records_) return;
  stats_.bad_attributes += digest.bad_attributes;
  std::uint32_t& state = state_[static_cast<std::size_t>(record)];
  state = digest.sequence;
  if (!digest.in_use) return;
  const auto number = static_cast<std::uint32_t>(record);

  if (digest.base.record != 0 || digest.base.sequence != 0) {
    // An extension: what it holds counts for its base once the base is
    // known to be in use with the same sequence. The MFT's own extensions
    // (base 0) matter to the read only.
    if (digest.base.record == MFT_RECORD || digest.base.record >= records_ || digest.base.record == record) return;
    Extension ext;
    ext.base = static_cast<std::uint32_t>(digest.base.record);
    ext.base_sequence = digest.base.sequence;
    ext.has_data = digest.has_data;
    ext.data = digest.data;
    ext.streams = digest.streams;
    ext.stream_total = digest.stream_total;
    ext.surrogate = digest.has_reparse && (digest.reparse_tag & NAME_SURROGATE) != 0;
    ext.first_name = static_cast<std::uint32_t>(extension_names_.size());
    for (const RecordName& name : digest.names) {
      if (name.parent.record >= records_) continue;
      extension_names_.push_back({ScanNode::file(store_name(name.utf16), 0, 0), ext.base,
                                  static_cast<std::uint32_t>(name.parent.record), name.parent.sequence});
      ++ext.names;
    }
    extensions_.push_back(ext);
    return;
  }

  state |= IN_USE;
  if (digest.directory) state |= DIR;
  if (digest.has_reparse && (digest.reparse_tag & NAME_SURROGATE) != 0) state |= HIDDEN;
  // The file system's own records are never shown; the root is the tree's
  // top and has no name of its own there.
  if (record < FIRST_USER_RECORD) {
    if (record != ROOT_RECORD) state |= SYSTEM;
    return;
  }
  if ((state & HIDDEN) != 0) return;
  if (digest.streams > 0) {
    state |= STREAMS;
    streams_[number] = {digest.streams, digest.stream_total.size, digest.stream_total.allocated};
  }
  const std::uint64_t size = digest.has_data ? digest.data.size : 0;
  const std::uint64_t disk = disk_of(digest.has_data, digest.data, digest.stream_total);
  std::uint32_t names = 0;
  for (const RecordName& name : digest.names) {
    if (name.parent.record >= records_) {
      ++stats_.unlinked_names;
      continue;
    }
    const std::string_view text = store_name(name.utf16);
    add_name(number, name, digest.directory ? folder_node(text, names) : ScanNode::file(text, size, disk));
    ++names;
  }
  state = with_names(state, names);
  if (digest.directory && names > 1) folders_with_names_ = true;
}

void TreeBuilder::merge_extensions() {
  if (extensions_.empty()) return;
  struct Added {
    std::uint64_t size = 0;
    std::uint64_t disk = 0;
    bool has_own = false;  // the base's own sizes, from one of its own names
    std::uint64_t own_size = 0;
    std::uint64_t own_disk = 0;
  };
  std::unordered_map<std::uint32_t, Added> added;
  for (const Extension& ext : extensions_) {
    std::uint32_t& state = state_[ext.base];
    if ((state & IN_USE) == 0 || sequence_of(state) != ext.base_sequence || (state & SYSTEM) != 0 ||
        ext.base == ROOT_RECORD) {
      continue;
    }
    state |= EXTENDED;
    if (ext.surrogate) state |= HIDDEN;
    Added& a = added[ext.base];
    if (ext.has_data) a.size = saturating_add(a.size, ext.data.size);
    a.disk = saturating_add(a.disk, disk_of(ext.has_data, ext.data, ext.stream_total));
    if (ext.streams > 0) {
      state |= STREAMS;
      Streams& s = streams_[ext.base];
      s.count += ext.streams;
      s.bytes = saturating_add(s.bytes, ext.stream_total.size);
      s.disk = saturating_add(s.disk, ext.stream_total.allocated);
    }
  }
  auto adjust = [&](ScanNode& node, std::uint32_t owner) {
    if ((state_[owner] & EXTENDED) == 0 || node.is_dir()) return;
    Added& a = added[owner];
    if (!a.has_own) {
      a.has_own = true;
      a.own_size = node.size();
      a.own_disk = node.disk_size();
    }
    node.set_size(saturating_add(a.own_size, a.size));
    node.set_disk_size(saturating_add(a.own_disk, a.disk));
  };
  for (Bucket& bucket : buckets_) {
    for (std::size_t i = 0; i < bucket.nodes.size(); ++i) adjust(bucket.nodes[i], bucket.owners[i]);
  }
  for (Stray& stray : strays_) adjust(stray.node, stray.owner);
  // Names held by extension records: sized like the base's own names.
  for (const Extension& ext : extensions_) {
    const std::uint32_t state = state_[ext.base];
    if ((state & EXTENDED) == 0 || sequence_of(state) != ext.base_sequence) continue;
    state_[ext.base] = with_names(state, ext.names);
    if ((state & HIDDEN) != 0) continue;
    for (std::uint32_t i = 0; i < ext.names; ++i) {
      const Stray& name = extension_names_[ext.first_name + i];
      ScanNode node = (state & DIR) != 0 ? folder_node(name.node.name(), 256 + i) : name.node;
      if ((state & DIR) != 0) folders_with_names_ = true;
      adjust(node, ext.base);
      RecordName as_read;
      as_read.parent = {name.parent, name.parent_sequence};
      add_name(ext.base, as_read, node);
    }
  }
  extensions_ = {};
  extension_names_ = {};
}

void TreeBuilder::open_strays() {
  for (const Stray& stray : strays_) {
    const std::uint32_t parent_state = state_[stray.parent];
    if ((parent_state & IN_USE) == 0 || sequence_of(parent_state) != stray.parent_sequence) {
      ++stats_.unlinked_names;
      continue;
    }
    // The names that opened this parent's bucket were the stale ones: they
    // give way to the current ones.
    Bucket& bucket = buckets_[bucket_[stray.parent]];
    if (bucket.parent_sequence != stray.parent_sequence) {
      stats_.unlinked_names += bucket.nodes.size();
      bucket = Bucket{};
      bucket.parent_sequence = stray.parent_sequence;
    }
    bucket.nodes.push_back(stray.node);
    bucket.owners.push_back(stray.owner);
  }
  strays_ = {};
}

// A folder has one place: the first of its names (in its record's order)
// whose parent is a usable folder. Its other names are unlinked.
void TreeBuilder::choose_folder_names() {
  if (!folders_with_names_) return;
  std::unordered_map<std::uint32_t, std::uint64_t> first;
  auto live = [&](std::size_t parent, const Bucket& bucket) {
    return usable_folder(static_cast<std::uint32_t>(parent)) &&
           bucket.parent_sequence == sequence_of(state_[parent]);
  };
  auto several = [&](std::uint32_t owner) {
    const std::uint32_t state = state_[owner];
    return (state & DIR) != 0 && (state >> NAMES_SHIFT) > 1;
  };
  for (std::size_t parent = 0; parent < bucket_.size(); ++parent) {
    if (bucket_[parent] == NONE) continue;
    const Bucket& bucket = buckets_[bucket_[parent]];
    if (!live(parent, bucket)) continue;
    for (std::size_t i = 0; i < bucket.nodes.size(); ++i) {
      const std::uint32_t owner = bucket.owners[i];
      if (!several(owner)) continue;
      auto [it, fresh] = first.try_emplace(owner, bucket.nodes[i].size());
      if (!fresh) it->second = std::min(it->second, bucket.nodes[i].size());
    }
  }
  for (Bucket& bucket : buckets_) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < bucket.nodes.size(); ++i) {
      const std::uint32_t owner = bucket.owners[i];
      if (several(owner)) {
        const auto it = first.find(owner);
        if (it == first.end() || it->second != bucket.nodes[i].size()) {
          ++stats_.unlinked_names;
          continue;
        }
      }
      bucket.nodes[kept] = bucket.nodes[i];
      bucket.owners[kept] = owner;
      ++kept;
    }
    bucket.nodes.resize(kept);
    bucket.owners.resize(kept);
  }
}

bool TreeBuilder::usable_folder(std::uint32_t record) const {
  const std::uint32_t state = state_[record];
  return (state & (IN_USE | DIR)) == (IN_USE | DIR) && (state & HIDDEN) == 0;
}

std::uint32_t TreeBuilder::find_child(std::uint32_t folder, std::string_view name, const UpcaseTable* upcase) {
  const std::uint32_t slot = bucket_[folder];
  if (slot == NONE) return NONE;
  const Bucket& bucket = buckets_[slot];
  if (bucket.parent_sequence != sequence_of(state_[folder])) return NONE;
  for (std::size_t i = 0; i < bucket.nodes.size(); ++i) {
    const std::uint32_t owner = bucket.owners[i];
    if (!usable_folder(owner) || (state_[owner] & SYSTEM) != 0) continue;
    const std::string_view have = bucket.nodes[i].name();
    if (upcase != nullptr ? upcase->same_name(have, name) : have == name) return owner;
  }
  return NONE;
}

Fallible<std::uint32_t> TreeBuilder::find_root(std::string_view root,
                                               const std::function<const UpcaseTable*()>& upcase) {
  std::uint32_t at = ROOT_RECORD;
  const UpcaseTable* table = nullptr;
  bool asked = false;
  for (std::string_view part : components(root)) {
    std::uint32_t next = find_child(at, part, nullptr);
    if (next == NONE) {
      if (!asked) {
        table = upcase ? upcase() : nullptr;
        asked = true;
      }
      if (table != nullptr) next = find_child(at, part, table);
    }
    if (next == NONE) return CommandError{error_code::NOT_FOUND};
    at = next;
  }
  return at;
}

// Marks what hangs below the volume's root (REACHED) and below $Extend
// (SYSTEM) without building anything, so that names left over can be told
// apart: the file system's own, or unlinked. A folder is entered once only.
void TreeBuilder::hide_extend() {
  std::vector<std::uint32_t> stack;
  auto walk = [&](std::uint32_t top, std::uint32_t mark, bool count) {
    stack.assign(1, top);
    state_[top] |= mark;
    while (!stack.empty()) {
      const std::uint32_t folder = stack.back();
      stack.pop_back();
      const std::uint32_t slot = bucket_[folder];
      if (slot == NONE || !usable_folder(folder)) continue;
      const Bucket& bucket = buckets_[slot];
      if (bucket.parent_sequence != sequence_of(state_[folder])) continue;
      for (std::uint32_t owner : bucket.owners) {
        std::uint32_t& state = state_[owner];
        if ((state & DIR) == 0 || (state & HIDDEN) != 0) continue;
        if ((state & (REACHED | SYSTEM)) != 0) {
          // A further name of a folder already placed.
          if (count) ++stats_.unlinked_names;
          continue;
        }
        state |= mark;
        stack.push_back(owner);
      }
    }
  };
  walk(ROOT_RECORD, REACHED, true);
  if (EXTEND_RECORD < records_ && (state_[EXTEND_RECORD] & REACHED) == 0) walk(EXTEND_RECORD, SYSTEM, false);
  // Names whose parent was never reached: stale, not a folder, or cut off.
  for (std::size_t parent = 0; parent < bucket_.size(); ++parent) {
    if (bucket_[parent] == NONE) continue;
    const std::uint32_t state = state_[parent];
    const Bucket& bucket = buckets_[bucket_[parent]];
    const bool live = (state & REACHED) != 0 && usable_folder(static_cast<std::uint32_t>(parent)) &&
                      bucket.parent_sequence == sequence_of(state);
    // Below a name surrogate: left out with it, not lost.
    if (live || (state & (SYSTEM | HIDDEN)) != 0) continue;
    for (std::uint32_t owner : bucket.owners) {
      if ((state_[owner] & (HIDDEN | SYSTEM)) == 0) ++stats_.unlinked_names;
    }
  }
}

Fallible<VolumeScan> TreeBuilder::finish(std::string_view root, const std::function<const UpcaseTable*()>& upcase) {
  if (records_ <= ROOT_RECORD || !usable_folder(ROOT_RECORD)) {
    return CommandError{std::string(error_code::NOT_NTFS) + " the root folder's record is unusable"};
  }
  merge_extensions();
  open_strays();
  choose_folder_names();
  hide_extend();
  auto found = find_root(root, upcase);
  if (auto* err = std::get_if<CommandError>(&found)) return std::move(*err);
  const std::uint32_t top = std::get<std::uint32_t>(found);

  VolumeScan scan;
  const std::vector<std::string_view> parts = components(root);
  ScanNode root_node = ScanNode::folder(parts.empty() ? std::string_view() : arena_.copy_name(parts.back()));
  scan.dirs = 1;

  // Top down: each folder's children go from its bucket into an array of
  // the tree, and the bucket is freed at once, so the two are seldom held
  // together. A folder is placed under its first name met; cycles end there.
  struct Folder {
    ScanNode* node;
    std::uint32_t record;
  };
  std::vector<Folder> stack{{&root_node, top}};
  std::vector<ScanNode*> folders;  // top down: every folder after its parent
  std::vector<std::pair<ScanNode*, std::uint32_t>> linked;
  for (std::uint32_t& state : state_) state &= ~PLACED;
  state_[top] |= PLACED;
  while (!stack.empty()) {
    const Folder folder = stack.back();
    stack.pop_back();
    folders.push_back(folder.node);
    const std::uint32_t slot = bucket_[folder.record];
    if (slot == NONE) continue;
    Bucket& bucket = buckets_[slot];
    if (bucket.parent_sequence != sequence_of(state_[folder.record])) continue;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < bucket.nodes.size(); ++i) {
      const std::uint32_t owner = bucket.owners[i];
      std::uint32_t& state = state_[owner];
      if ((state & (HIDDEN | SYSTEM)) != 0) continue;
      if ((state & DIR) != 0 && (state & PLACED) != 0) continue;
      bucket.nodes[kept] = bucket.nodes[i];
      bucket.owners[kept] = owner;
      ++kept;
      if ((state & DIR) != 0) {
        state |= PLACED;
        continue;
      }
      if ((state & PLACED) == 0 && (state & STREAMS) != 0) {
        const Streams& s = streams_[owner];
        stats_.streams += s.count;
        stats_.stream_bytes = saturating_add(stats_.stream_bytes, s.bytes);
        stats_.stream_disk_bytes = saturating_add(stats_.stream_disk_bytes, s.disk);
      }
      state |= PLACED;
    }
    std::span<ScanNode> array = arena_.new_children(kept);
    for (std::size_t i = 0; i < kept; ++i) {
      array[i] = bucket.nodes[i];
      const std::uint32_t owner = bucket.owners[i];
      if (array[i].is_dir()) {
        ++scan.dirs;
        stack.push_back({&array[i], owner});
      } else {
        ++scan.files;
        if ((state_[owner] >> NAMES_SHIFT) > 1) linked.emplace_back(&array[i], owner);
      }
    }
    folder.node->set_children(array);
    bucket = Bucket{};
  }
  buckets_ = {};
  bucket_ = {};

  // A file with several names: its space is charged to one of them, once
  // every folder's total is known.
  HardLinkSet links;
  for (auto& [node, owner] : linked) {
    links.add(node->name().data(),
              LinkedFile{serial_, owner, state_[owner] >> NAMES_SHIFT, node->disk_size()});
    node->set_disk_size(0);
  }
  linked = {};
  state_ = {};

  // Bottom up: a folder's children are all done before it.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    ScanNode& folder = **it;
    std::span<ScanNode> children = folder.children();
    std::uint64_t size = 0;
    std::uint64_t disk = 0;
    for (const ScanNode& child : children) {
      size = saturating_add(size, child.size());
      disk = saturating_add(disk, child.disk_size());
    }
    std::sort(children.begin(), children.end(), larger_first);
    folder.set_size(size);
    folder.set_disk_size(disk);
  }
  folders = {};
  LinkedFiles kept_links = links.settle(root_node);
  scan.tree = ScanTree(root_node, std::move(arena_));
  scan.tree.set_linked_files(std::move(kept_links));
  scan.stats = stats_;
  return scan;
}

}  // namespace quillmoor::ntfs

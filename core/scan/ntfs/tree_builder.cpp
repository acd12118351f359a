#include "core/scan/ntfs/tree_builder.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/child_order.hpp"
#include "core/scan/hard_link_set.hpp"
#include "core/scan/scan_control.hpp"

namespace quillmoor::ntfs {
namespace {

constexpr std::uint32_t NONE = 0xFFFF'FFFFu;
constexpr std::uint64_t INITIAL_RECORDS = std::uint64_t{1} << 24;

// A record's state: its sequence number in the low 16 bits, then flags,
// then (top byte) how many names it has, stopping at 255.
constexpr std::uint32_t SEQUENCE = 0xFFFFu;
constexpr std::uint32_t IN_USE = 1u << 16;   // an in-use base record
constexpr std::uint32_t DIR = 1u << 17;      // a folder
constexpr std::uint32_t HIDDEN = 1u << 18;   // a name surrogate: left out with everything below
constexpr std::uint32_t PLACED = 1u << 19;   // has a name in the tree
constexpr std::uint32_t KEPT = 1u << 20;     // a file whose names are kept with its number
constexpr std::uint32_t STREAMS = 1u << 21;  // has alternate data streams
constexpr std::uint32_t SYSTEM = 1u << 22;   // the file system's own, or below $Extend
constexpr std::uint32_t REACHED = 1u << 23;  // a folder reached from the volume's root
constexpr int NAMES_SHIFT = 24;

// Reparse tags with this bit stand for another name (symbolic links,
// junctions, mount points); the walk does not follow them either.
constexpr std::uint32_t NAME_SURROGATE = 0x2000'0000u;

// A folder's node while names are gathered: its size and disk size (set
// only once its children are known) hold the name's place among its
// record's names and the record's number.
ScanNode folder_node(std::string_view name, std::uint64_t rank, std::uint32_t record) {
  ScanNode node = ScanNode::folder(name);
  node.set_size(rank);
  node.set_disk_size(record);
  return node;
}

std::uint32_t record_of_folder(const ScanNode& node) { return static_cast<std::uint32_t>(node.disk_size()); }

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

// "." and "..": no file system lists them as entries, and a path through
// them would lead elsewhere.
bool means_another_place(std::span<const std::byte> utf16) {
  const std::byte dot{'.'};
  const std::byte zero{0};
  if (utf16.size() == 2) return utf16[0] == dot && utf16[1] == zero;
  return utf16.size() == 4 && utf16[0] == dot && utf16[1] == zero && utf16[2] == dot && utf16[3] == zero;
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

// Children in larger_first's order. Names are read once each rather than
// at every comparison (a folder of same-sized files compares names most of
// the time); folders too big for the side arrays to be cheap are sorted in
// place.
class ChildSorter {
 public:
  void sort(std::span<ScanNode> children) {
    if (children.size() < 2) return;
    if (children.size() > MOST_KEYED) {
      std::sort(children.begin(), children.end(), larger_first);
      return;
    }
    keys_.clear();
    spare_.assign(children.begin(), children.end());
    for (std::uint32_t i = 0; i < children.size(); ++i) {
      const std::string_view name = children[i].name();
      keys_.push_back({children[i].size(), name.empty() ? "" : name.data(), i});
    }
    // Names are NUL-terminated and hold no NUL, so strcmp orders them as
    // string_view does: byte by byte, a prefix first.
    auto by_name = [](const Key& a, const Key& b) { return std::strcmp(a.name, b.name) < 0; };
    if (merge_runs(by_name)) {
      // Files made one after another often sit in the MFT in name order,
      // and a folder's names come in a few such runs: merged, only sizes
      // are left to compare.
      std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.size > b.size; });
    } else {
      std::sort(keys_.begin(), keys_.end(), [&](const Key& a, const Key& b) {
        if (a.size != b.size) return a.size > b.size;
        return by_name(a, b);
      });
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) children[i] = spare_[keys_[i].index];
  }

 private:
  // Orders the keys by name when they are a few runs already in order;
  // false (the keys in some order) when there are more.
  template <class ByName>
  bool merge_runs(ByName by_name) {
    constexpr int MOST_RUNS = 8;
    auto run_end = keys_.begin();
    auto done = keys_.begin();
    for (int runs = 0; run_end != keys_.end(); ++runs) {
      if (runs == MOST_RUNS) return false;
      run_end = std::is_sorted_until(run_end, keys_.end(), by_name);
      std::inplace_merge(keys_.begin(), done, run_end, by_name);
      done = run_end;
    }
    return true;
  }

  static constexpr std::size_t MOST_KEYED = 1 << 16;
  struct Key {
    std::uint64_t size;
    const char* name;
    std::uint32_t index;
  };
  std::vector<Key> keys_;
  std::vector<ScanNode> spare_;
};

}  // namespace

TreeBuilder::TreeBuilder(std::uint64_t records, std::uint64_t serial)
    : records_(std::min<std::uint64_t>(records, NONE)),
      serial_(serial),
      // What a damaged MFT claims is not taken on trust: the state grows as
      // records are read, from room for what a large volume holds.
      state_() {
  state_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(records_, INITIAL_RECORDS)));
}

void TreeBuilder::read_through(std::uint64_t records) {
  const std::uint64_t wanted = std::min(records, records_);
  if (wanted > state_.size()) state_.resize(static_cast<std::size_t>(wanted), 0);
}

NameBucket* TreeBuilder::bucket(std::uint32_t parent) {
  if (parent == last_parent_) return &buckets_[last_bucket_];
  const auto it = bucket_of_.find(parent);
  if (it == bucket_of_.end()) return nullptr;
  last_parent_ = parent;
  last_bucket_ = it->second;
  return &buckets_[it->second];
}

NameBucket& TreeBuilder::open_bucket(std::uint32_t parent, std::uint16_t parent_sequence) {
  if (NameBucket* found = bucket(parent)) return *found;
  const auto index = static_cast<std::uint32_t>(buckets_.size());
  buckets_.emplace_back(parent, parent_sequence);
  bucket_of_.emplace(parent, index);
  last_parent_ = parent;
  last_bucket_ = index;
  return buckets_.back();
}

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

void TreeBuilder::add_name(std::uint32_t owner, const RecordName& name, ScanNode node, bool keep_owner) {
  const auto parent = static_cast<std::uint32_t>(name.parent.record);
  if (keep_owner) {
    kept_.push_back({node, owner, parent, name.parent.sequence});
    return;
  }
  NameBucket& bucket = open_bucket(parent, name.parent.sequence);
  if (bucket.parent_sequence() != name.parent.sequence) {
    strays_.push_back({node, owner, parent, name.parent.sequence});
    return;
  }
  if (!bucket.push(node)) ++stats_.unlinked_names;
}

void TreeBuilder::add(std::uint64_t record, const RecordDigest& digest, bool attribute_list) {
  if (record >= records_) return;
  if (record >= state_.size()) read_through(record + 1);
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
      if (name.parent.record >= records_ || means_another_place(name.utf16)) continue;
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
  // A file whose number the placement will need: for its hard-link record,
  // its streams' count, or what its extension records add.
  const bool keep = !digest.directory && (digest.names.size() > 1 || digest.streams > 0 || attribute_list);
  if (keep) state |= KEPT;
  const std::uint64_t size = digest.has_data ? digest.data.size : 0;
  const std::uint64_t disk = disk_of(digest.has_data, digest.data, digest.stream_total);
  std::uint32_t names = 0;
  for (const RecordName& name : digest.names) {
    if (name.parent.record >= records_ || means_another_place(name.utf16)) {
      ++stats_.unlinked_names;
      continue;
    }
    const std::string_view text = store_name(name.utf16);
    add_name(number, name, digest.directory ? folder_node(text, names, number) : ScanNode::file(text, size, disk),
             keep);
    ++names;
  }
  state = with_names(state, names);
  if (digest.directory && names > 1) folders_with_names_ = true;
  // A file whose names all moved to extension records still holds its
  // data here; with no name of its own to carry them, its sizes wait for
  // the names its extensions bring.
  if (names == 0 && !digest.directory && attribute_list && (size != 0 || disk != 0)) {
    nameless_sizes_[number] = {size, disk};
  }
}

void TreeBuilder::merge_extensions() {
  if (extensions_.empty()) return;
  struct Added {
    std::uint64_t size = 0;
    std::uint64_t disk = 0;
    bool has_own = false;  // the base's own sizes, from one of its own names
    std::uint64_t own_size = 0;
    std::uint64_t own_disk = 0;
    bool first_extent = false;  // an extension already gave the unnamed stream's start
  };
  std::unordered_map<std::uint32_t, Added> added;
  auto valid = [&](const Extension& ext) {
    const std::uint32_t state = state_[ext.base];
    return (state & IN_USE) != 0 && sequence_of(state) == ext.base_sequence && (state & SYSTEM) == 0 &&
           ext.base != ROOT_RECORD;
  };
  for (const Extension& ext : extensions_) {
    if (!valid(ext)) continue;
    std::uint32_t& state = state_[ext.base];
    if (ext.surrogate) state |= HIDDEN;
    Added& a = added[ext.base];
    if (!a.has_own) {
      if (const auto own = nameless_sizes_.find(ext.base); own != nameless_sizes_.end()) {
        a.has_own = true;
        a.own_size = own->second.size;
        a.own_disk = own->second.disk;
      }
    }
    // The unnamed stream starts in one record only: a second claim to its
    // start is damage, and counting it would count the file twice.
    bool has_data = ext.has_data;
    if (has_data && a.first_extent) {
      ++stats_.bad_attributes;
      has_data = false;
    }
    a.first_extent = a.first_extent || has_data;
    if (has_data) a.size = saturating_add(a.size, ext.data.size);
    a.disk = saturating_add(a.disk, disk_of(has_data, ext.data, ext.stream_total));
    if (ext.streams > 0) {
      state |= STREAMS;
      Streams& s = streams_[ext.base];
      s.count += ext.streams;
      s.bytes = saturating_add(s.bytes, ext.stream_total.size);
      s.disk = saturating_add(s.disk, ext.stream_total.allocated);
    }
  }
  // A base's files were kept with their number if it had an attribute
  // list, which every base with extensions has; others cannot be found.
  auto adjust = [&](ScanNode& node, std::uint32_t owner) {
    if (node.is_dir()) return;
    const auto it = added.find(owner);
    if (it == added.end()) return;
    Added& a = it->second;
    if (!a.has_own) {
      a.has_own = true;
      a.own_size = node.size();
      a.own_disk = node.disk_size();
    }
    node.set_size(saturating_add(a.own_size, a.size));
    node.set_disk_size(saturating_add(a.own_disk, a.disk));
  };
  for (Stray& name : kept_) adjust(name.node, name.owner);
  for (Stray& stray : strays_) adjust(stray.node, stray.owner);
  // Names held by extension records: sized like the base's own names.
  for (const Extension& ext : extensions_) {
    if (!valid(ext)) continue;
    const std::uint32_t state = state_[ext.base];
    state_[ext.base] = with_names(state, ext.names) | ((state & DIR) == 0 ? KEPT : 0);
    if ((state & HIDDEN) != 0) continue;
    for (std::uint32_t i = 0; i < ext.names; ++i) {
      const Stray& name = extension_names_[ext.first_name + i];
      const bool dir = (state & DIR) != 0;
      if (dir) folders_with_names_ = true;
      ScanNode node = dir ? folder_node(name.node.name(), 256 + i, ext.base) : name.node;
      adjust(node, ext.base);
      RecordName as_read;
      as_read.parent = {name.parent, name.parent_sequence};
      add_name(ext.base, as_read, node, !dir);
    }
  }
  std::vector<Extension>().swap(extensions_);
  std::vector<Stray>().swap(extension_names_);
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
    NameBucket& bucket = open_bucket(stray.parent, stray.parent_sequence);
    if (bucket.parent_sequence() != stray.parent_sequence) {
      stats_.unlinked_names += bucket.size();
      bucket.reset(stray.parent_sequence);
    }
    if (!bucket.push(stray.node)) ++stats_.unlinked_names;
  }
  std::vector<Stray>().swap(strays_);
  // By parent, each parent's names in the order they were read.
  std::stable_sort(kept_.begin(), kept_.end(), [](const Stray& a, const Stray& b) { return a.parent < b.parent; });
}

std::span<TreeBuilder::Stray> TreeBuilder::kept_under(std::uint32_t parent) {
  auto [first, last] = std::equal_range(kept_.begin(), kept_.end(), parent, KeptOrder{});
  return {kept_.data() + (first - kept_.begin()), static_cast<std::size_t>(last - first)};
}

// A folder has one place: the first of its names (in its record's order)
// whose parent the walk from the root reached before the folder itself.
// Such a parent leads back to the root without passing through the folder,
// so the places chosen make a tree, and a folder named both under a folder
// cut off from the root and under one that is not keeps the name that
// shows. Its other names are unlinked.
void TreeBuilder::choose_folder_names() {
  if (!folders_with_names_) return;
  // When each folder was first reached (0: never); only a damaged volume
  // gives a folder several names, so the cost is paid there only.
  std::vector<std::uint32_t> reached(state_.size(), 0);
  std::uint32_t clock = 0;
  std::vector<std::uint32_t> stack;
  auto walk = [&](std::uint32_t top) {
    if (reached[top] != 0) return;
    reached[top] = ++clock;
    stack.assign(1, top);
    while (!stack.empty()) {
      const std::uint32_t folder = stack.back();
      stack.pop_back();
      const NameBucket* found = bucket(folder);
      if (found == nullptr || !usable_folder(folder)) continue;
      if (found->parent_sequence() != sequence_of(state_[folder])) continue;
      for (const ScanNode& node : found->nodes()) {
        if (!node.is_dir()) continue;
        const std::uint32_t owner = record_of_folder(node);
        if (reached[owner] != 0 || (state_[owner] & (HIDDEN | SYSTEM)) != 0) continue;
        reached[owner] = ++clock;
        stack.push_back(owner);
      }
    }
  };
  walk(ROOT_RECORD);
  if (EXTEND_RECORD < records_) walk(EXTEND_RECORD);

  std::unordered_map<std::uint32_t, std::uint64_t> first;
  auto live = [&](const NameBucket& bucket) {
    return usable_folder(bucket.parent()) && bucket.parent_sequence() == sequence_of(state_[bucket.parent()]);
  };
  auto several = [&](const ScanNode& node) {
    if (!node.is_dir()) return false;
    return (state_[record_of_folder(node)] >> NAMES_SHIFT) > 1;
  };
  for (NameBucket& bucket : buckets_) {
    if (!live(bucket) || reached[bucket.parent()] == 0) continue;
    for (const ScanNode& node : bucket.nodes()) {
      if (!several(node)) continue;
      const std::uint32_t owner = record_of_folder(node);
      if (reached[bucket.parent()] >= reached[owner]) continue;
      auto [it, fresh] = first.try_emplace(owner, node.size());
      if (!fresh) it->second = std::min(it->second, node.size());
    }
  }
  for (NameBucket& bucket : buckets_) {
    std::size_t kept = 0;
    const std::span<ScanNode> nodes = bucket.nodes();
    for (const ScanNode& node : nodes) {
      if (several(node)) {
        const std::uint32_t owner = record_of_folder(node);
        const auto it = first.find(owner);
        // A name surrogate is left out silently wherever its names are.
        const bool keep = it != first.end() ? it->second == node.size() : (state_[owner] & HIDDEN) != 0;
        if (!keep) {
          ++stats_.unlinked_names;
          continue;
        }
      }
      nodes[kept++] = node;
    }
    bucket.truncate(kept);
  }
}

bool TreeBuilder::usable_folder(std::uint32_t record) const {
  const std::uint32_t state = state_[record];
  return (state & (IN_USE | DIR)) == (IN_USE | DIR) && (state & HIDDEN) == 0;
}

std::uint32_t TreeBuilder::find_child(std::uint32_t folder, std::string_view name, const UpcaseTable* upcase) {
  const NameBucket* found = bucket(folder);
  if (found == nullptr || found->parent_sequence() != sequence_of(state_[folder])) return NONE;
  for (const ScanNode& node : found->nodes()) {
    if (!node.is_dir()) continue;
    const std::uint32_t owner = record_of_folder(node);
    if (!usable_folder(owner) || (state_[owner] & SYSTEM) != 0) continue;
    if (upcase != nullptr ? upcase->same_name(node.name(), name) : node.name() == name) return owner;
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
      const NameBucket* found = bucket(folder);
      if (found == nullptr || !usable_folder(folder)) continue;
      if (found->parent_sequence() != sequence_of(state_[folder])) continue;
      for (const ScanNode& node : found->nodes()) {
        if (!node.is_dir()) continue;
        const std::uint32_t owner = record_of_folder(node);
        std::uint32_t& state = state_[owner];
        if ((state & HIDDEN) != 0) continue;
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
  // Below a name surrogate or $Extend they are left out, not lost.
  auto lost = [&](std::uint32_t parent, std::uint16_t parent_sequence) {
    const std::uint32_t state = state_[parent];
    const bool live = (state & REACHED) != 0 && usable_folder(parent) && parent_sequence == sequence_of(state);
    return !live && (state & (SYSTEM | HIDDEN)) == 0;
  };
  for (const NameBucket& found : buckets_) {
    if (!lost(found.parent(), found.parent_sequence())) continue;
    for (const ScanNode& node : found.nodes()) {
      if (!node.is_dir() || (state_[record_of_folder(node)] & (HIDDEN | SYSTEM)) == 0) ++stats_.unlinked_names;
    }
  }
  for (const Stray& name : kept_) {
    if (lost(name.parent, name.parent_sequence) && (state_[name.owner] & HIDDEN) == 0) ++stats_.unlinked_names;
  }
}

Fallible<VolumeScan> TreeBuilder::finish(std::string_view root, const std::function<const UpcaseTable*()>& upcase) {
  read_through(records_);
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
  // The tree of a folder below the volume's root keeps its own names in an
  // arena of its own: the builder's holds every name on the volume, which
  // would otherwise stay with the result for as long as it lives.
  const bool whole_volume = top == ROOT_RECORD;
  NodeArena own;
  NodeArena& kept_arena = whole_volume ? arena_ : own;
  auto settle_name = [&](ScanNode& node) {
    if (!whole_volume) node.set_name(own.copy_name(node.name()));
  };
  const std::vector<std::string_view> parts = components(root);
  ScanNode root_node = ScanNode::folder(parts.empty() ? std::string_view() : kept_arena.copy_name(parts.back()));
  scan.dirs = 1;

  // Top down: each folder's children go from its bucket (and the files kept
  // apart) into an array of the tree, and the bucket is freed at once, so
  // the two are seldom held together. A folder is placed under its first
  // name met; cycles end there.
  struct Folder {
    ScanNode* node;
    std::uint32_t record;
  };
  std::vector<Folder> stack{{&root_node, top}};
  std::vector<ScanNode*> folders;  // top down: every folder after its parent
  std::vector<std::pair<ScanNode*, std::uint32_t>> linked;
  // A record's alternate streams, counted once however many names it has.
  // A folder's are counted too: the tree gives a folder no size of its own
  // to hold them, so this is the only place they show.
  auto count_streams = [&](std::uint32_t record) {
    if ((state_[record] & (PLACED | STREAMS)) != STREAMS) return;
    const Streams& s = streams_[record];
    stats_.streams += s.count;
    stats_.stream_bytes = saturating_add(stats_.stream_bytes, s.bytes);
    stats_.stream_disk_bytes = saturating_add(stats_.stream_disk_bytes, s.disk);
  };
  for (std::uint32_t& state : state_) state &= ~PLACED;
  count_streams(top);
  state_[top] |= PLACED;
  while (!stack.empty()) {
    const Folder folder = stack.back();
    stack.pop_back();
    folders.push_back(folder.node);
    const std::uint16_t sequence = sequence_of(state_[folder.record]);
    NameBucket* held = bucket(folder.record);
    std::span<ScanNode> names;
    if (held != nullptr && held->parent_sequence() == sequence) names = held->nodes();
    std::size_t kept = 0;
    for (const ScanNode& node : names) {
      if (node.is_dir()) {
        std::uint32_t& state = state_[record_of_folder(node)];
        if ((state & (HIDDEN | SYSTEM | PLACED)) != 0) continue;
        count_streams(record_of_folder(node));
        state |= PLACED;
      }
      names[kept++] = node;
    }
    std::span<Stray> files = kept_under(folder.record);
    std::size_t kept_files = 0;
    for (Stray& name : files) {
      std::uint32_t& state = state_[name.owner];
      if (name.parent_sequence != sequence || (state & (HIDDEN | SYSTEM)) != 0) continue;
      count_streams(name.owner);
      state |= PLACED;
      files[kept_files++] = name;
    }
    std::span<ScanNode> array = kept_arena.new_children(kept + kept_files);
    for (std::size_t i = 0; i < kept; ++i) {
      array[i] = names[i];
      settle_name(array[i]);
      if (array[i].is_dir()) {
        ++scan.dirs;
        stack.push_back({&array[i], record_of_folder(array[i])});
        array[i].set_disk_size(0);
      } else {
        ++scan.files;
      }
    }
    for (std::size_t i = 0; i < kept_files; ++i) {
      ScanNode& node = array[kept + i];
      node = files[i].node;
      settle_name(node);
      ++scan.files;
      if ((state_[files[i].owner] >> NAMES_SHIFT) > 1) linked.emplace_back(&node, files[i].owner);
    }
    folder.node->set_children(array);
    if (held != nullptr) held->release();
  }
  std::vector<NameBucket>().swap(buckets_);
  bucket_of_ = {};
  std::vector<Stray>().swap(kept_);
  if (!whole_volume) arena_ = NodeArena();

  // A file with several names: its space is charged to one of them, once
  // every folder's total is known.
  HardLinkSet links;
  for (auto& [node, owner] : linked) {
    links.add(node->name().data(), LinkedFile{serial_, owner, state_[owner] >> NAMES_SHIFT, node->disk_size()});
    node->set_disk_size(0);
  }
  linked = {};
  state_ = {};

  // Bottom up: a folder's children are all done before it.
  ChildSorter sorter;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    ScanNode& folder = **it;
    std::span<ScanNode> children = folder.children();
    std::uint64_t size = 0;
    std::uint64_t disk = 0;
    for (const ScanNode& child : children) {
      size = saturating_add(size, child.size());
      disk = saturating_add(disk, child.disk_size());
    }
    sorter.sort(children);
    folder.set_size(size);
    folder.set_disk_size(disk);
  }
  folders = {};
  LinkedFiles kept_links = links.settle(root_node);
  scan.tree = ScanTree(root_node, std::move(kept_arena));
  scan.tree.set_linked_files(std::move(kept_links));
  scan.stats = stats_;
  return scan;
}

}  // namespace quillmoor::ntfs

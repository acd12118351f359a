/*
 * Builds complete NTFS volume images in memory from a set of options plus the folders, files,
 * streams and names a caller adds. The add and set methods collect records and attributes in a
 * plain form, mostly without disk positions. build() then works on a copy of them: it sizes the
 * MFT, makes the folder indexes, hands out clusters, writes attribute lists and turns everything
 * into one byte vector. It also fills the tables that record_offset, attribute and edit_record
 * read, so those need a finished build. Misuse prints a message and aborts rather than returning
 * an error.
 */
#include "core/scan/ntfs/tests/synthetic_volume.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace quillmoor::ntfs::testing {

namespace {

// As an in_record argument this means the base record itself; place() and add_name() both test for
// it.
constexpr std::uint64_t NONE = ~std::uint64_t{0};
// records_ starts out with this many entries, so the first folder or file a caller adds becomes
// record 27.
constexpr std::uint64_t FIRST_ADDED_RECORD = 27;  // mkntfs fills 0-15 and 24-26
constexpr std::uint16_t UPDATE_SEQUENCE = 2;      // what mkntfs writes
// The update sequence guards every 512 bytes of a record, whatever the
// volume's sector size.
constexpr std::size_t FIXUP_STRIDE = 512;
constexpr std::uint64_t TIME = 0x01DD8EEE63E07D00ull;

// File attribute bits (STANDARD_INFORMATION, FILE_NAME).
constexpr std::uint32_t FA_HIDDEN_SYSTEM = 0x06;
constexpr std::uint32_t FA_ARCHIVE = 0x20;
constexpr std::uint32_t FA_SPARSE = 0x200;
constexpr std::uint32_t FA_REPARSE = 0x400;
constexpr std::uint32_t FA_COMPRESSED = 0x800;
// Folders carry this bit in their FILE_NAME values; their STANDARD_INFORMATION is written without
// it.
constexpr std::uint32_t FA_DIRECTORY_INDEX = 0x10000000;

// Flags of an attribute's header. Either one makes serialize() choose the longer 0x48-byte header,
// which has room for the compressed size.
constexpr std::uint16_t ATTR_COMPRESSED = 0x0001;
constexpr std::uint16_t ATTR_SPARSE = 0x8000;

// Flags of a record's header, at offset 0x16. This one is not kept in Record::flags: build() adds
// it from in_use, so remove() has a single field to change.
constexpr std::uint16_t RECORD_IN_USE = 0x01;
constexpr std::uint16_t RECORD_DIRECTORY = 0x02;
constexpr std::uint16_t RECORD_VIEW_INDEX = 0x0C;  // $Extend's indexes ($Quota, $ObjId, $Reparse)

// Ends the process, so callers need no path for a failed call and the code after a check can rely
// on what was checked.
[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "synthetic volume: %s\n", what);
  std::abort();
}

// Writes the update-sequence array at `array`: every 512-byte stretch's
// last two bytes go into it and the update sequence number takes their place.
void protect(std::span<std::byte> bytes, std::size_t array) {
  // The array has one word for the sequence number and one for each stretch. A 1024-byte record
  // with its array at 0x30 has the number at 0x30 and the saved words from offsets 510 and 1022 at
  // 0x32 and 0x34. Run this after all other bytes are in place, since later writes to a stretch's
  // end would destroy its mark.
  put_le(bytes, array, UPDATE_SEQUENCE, 2);
  for (std::size_t i = 0; i < bytes.size() / FIXUP_STRIDE; ++i) {
    const std::size_t end = (i + 1) * FIXUP_STRIDE - 2;
    put_le(bytes, array + 2 + 2 * i, get_le(bytes, end, 2), 2);
    put_le(bytes, end, UPDATE_SEQUENCE, 2);
  }
}

// Both helpers need a nonzero unit and a value far enough from the 64-bit limit for the addition.
// With 5000 and 4096, round_up gives 8192 and div_up gives 2; zero stays zero in both.
std::uint64_t round_up(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit * unit; }
std::uint64_t div_up(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit; }
std::size_t align8(std::size_t value) { return (value + 7) & ~std::size_t{7}; }

// Keeps the low `width` bytes and drops the rest without a check, so callers must make sure the
// value fits. The width may be at most 8, as a wider shift is undefined.
void append_le(std::vector<std::byte>& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

void append_utf16(std::vector<std::byte>& out, std::u16string_view text) {
  for (char16_t unit : text) append_le(out, unit, 2);
}

std::vector<std::byte> standard_information(std::uint32_t file_attributes) {
  std::vector<std::byte> value;
  // Four timestamps fill the first 32 bytes, which puts the file attributes at 0x20. set_reparse()
  // patches them at that offset.
  for (int i = 0; i < 4; ++i) append_le(value, TIME, 8);
  append_le(value, file_attributes, 4);
  value.resize(72);  // versions, class, owner, security id, quota, USN: all 0
  return value;
}

std::vector<std::byte> file_name(FileReference parent, std::u16string_view name, NameSpace name_space,
                                 std::uint32_t file_attributes, std::uint64_t allocated, std::uint64_t size,
                                 std::uint32_t reparse_tag) {
  // The length is stored in one byte, so 256 units would wrap to 0 and leave a value whose name
  // disagrees with its length.
  if (name.size() > 255) misuse("a name longer than 255 UTF-16 units");
  std::vector<std::byte> value;
  // A file reference packs the record number into the low 48 bits and the sequence number into the
  // top 16. build() reads it back from offset 0 to find the folder a name belongs to.
  append_le(value, parent.record | (std::uint64_t{parent.sequence} << 48), 8);
  for (int i = 0; i < 4; ++i) append_le(value, TIME, 8);
  append_le(value, allocated, 8);
  append_le(value, size, 8);
  append_le(value, file_attributes, 4);
  append_le(value, reparse_tag, 4);
  // The fixed fields before this add up to 0x40 bytes, so the length lands at 0x40, the name space
  // at 0x41 and the name at 0x42. key_name() depends on these offsets.
  append_le(value, name.size(), 1);
  append_le(value, static_cast<std::uint8_t>(name_space), 1);
  append_utf16(value, name);
  return value;
}

// An empty index: the index root's header, then only the end entry.
std::vector<std::byte> empty_index_root(std::uint32_t indexed_type, std::uint32_t collation) {
  std::vector<std::byte> value;
  append_le(value, indexed_type, 4);
  append_le(value, collation, 4);
  append_le(value, 4096, 4);  // index block size
  append_le(value, 1, 4);     // clusters per index block
  append_le(value, 0x10, 4);  // entries' offset
  // Counted from the start of the index header at 0x10 of the value, not from the value's start:
  // 0x10 bytes of header and 0x10 of end entry make 0x20. For $I30 roots build() replaces the
  // whole value later.
  append_le(value, 0x20, 4);  // index length
  append_le(value, 0x20, 4);  // allocated
  append_le(value, 0, 4);     // flags: small index
  append_le(value, 0, 8);     // end entry: no file
  append_le(value, 0x10, 2);  // its length
  append_le(value, 0, 2);     // key length
  append_le(value, 2, 4);     // last entry
  return value;
}

SyntheticVolume::Attribute resident_attribute(std::uint32_t type, std::u16string_view name,
                                              std::vector<std::byte> value) {
  SyntheticVolume::Attribute attribute;
  attribute.type = type;
  attribute.name = name;
  attribute.value = std::move(value);
  // FILE_NAME values are the keys of folder indexes, and NTFS marks such attributes in their
  // resident header; serialize() writes the mark.
  attribute.indexed = type == FILE_NAME;
  return attribute;
}

// An attribute for `stream` on a volume of `cluster`-byte clusters.
SyntheticVolume::Attribute data_attribute(std::u16string_view name, const Stream& stream, std::uint64_t cluster) {
  // Resident content is filled with one repeated byte and takes no clusters, so on_disk plays no
  // part here.
  if (stream.form == StreamForm::resident) {
    std::vector<std::byte> value(stream.size, std::byte{0x61});
    return resident_attribute(DATA, name, std::move(value));
  }
  SyntheticVolume::Attribute attribute;
  attribute.type = DATA;
  attribute.name = name;
  attribute.resident = false;
  attribute.size = stream.size;
  attribute.initialized = stream.size;
  switch (stream.form) {
    case StreamForm::plain:
      // on_disk can only raise the allocation, as for a file with space reserved past its end.
      // With 4096-byte clusters, 5000 bytes take 2 clusters, and an on_disk of 20000 makes that 5.
      attribute.real_clusters = div_up(std::max(stream.on_disk, stream.size), cluster);
      attribute.vcn_count = attribute.real_clusters;
      attribute.allocated = attribute.vcn_count * cluster;
      break;
    case StreamForm::sparse:
      attribute.flags = ATTR_SPARSE;
      attribute.vcn_count = div_up(stream.size, cluster);
      // The minimum keeps the real clusters within the stream's range, so build() can fill the
      // remainder with a sparse run. For 1 MiB with 8192 bytes on disk and 4096-byte clusters,
      // vcn_count is 256, real_clusters 2, allocated 1 MiB and compressed_size 8192.
      attribute.real_clusters = std::min(div_up(stream.on_disk, cluster), attribute.vcn_count);
      attribute.allocated = attribute.vcn_count * cluster;
      attribute.compressed_size = attribute.real_clusters * cluster;
      break;
    case StreamForm::compressed: {
      // Compression units of 16 clusters, as NTFS uses.
      attribute.flags = ATTR_COMPRESSED;
      // The unit is stored as a power of two: 4 stands for 16 clusters.
      attribute.compression_unit = 4;
      // The range covers whole compression units, so 100000 bytes at 4096 per cluster need 25
      // clusters and get 32. The last unit is thereby described in full, partly by a sparse run.
      attribute.vcn_count = round_up(div_up(stream.size, cluster), 16);
      attribute.real_clusters = std::min(div_up(stream.on_disk, cluster), attribute.vcn_count);
      attribute.allocated = attribute.vcn_count * cluster;
      attribute.compressed_size = attribute.real_clusters * cluster;
      break;
    }
    case StreamForm::resident:
      break;
  }
  return attribute;
}

// Mapping pairs: a header byte (offset's width << 4 | length's width), the
// length, then the LCN's change from the previous run (signed; absent for
// a sparse run). Both use the fewest bytes that keep their sign.
std::vector<std::byte> mapping_pairs(const std::vector<DataRun>& runs) {
  // A run of 16 clusters at LCN 0x1234 becomes 21 10 34 12: one length byte and two offset bytes.
  // A next run of 16 at LCN 0x1200 has a change of -0x34 and becomes 11 10 CC. The zero byte
  // pushed at the end closes the list.
  std::vector<std::byte> out;
  std::int64_t previous = 0;
  // Finds the smallest signed width. 127 fits in one byte but 128 needs two, because 0x80 alone
  // would read back as -128. Lengths go through the same test, so their top bit stays clear too.
  auto width = [](std::int64_t value) {
    std::size_t bytes = 1;
    while (bytes < 8) {
      const std::int64_t low = -(std::int64_t{1} << (8 * bytes - 1));
      const std::int64_t high = (std::int64_t{1} << (8 * bytes - 1)) - 1;
      if (value >= low && value <= high) break;
      ++bytes;
    }
    return bytes;
  };
  for (const DataRun& run : runs) {
    const std::size_t length_bytes = width(static_cast<std::int64_t>(run.length));
    std::size_t offset_bytes = 0;
    std::int64_t delta = 0;
    // A sparse run leaves `previous` alone, so the next real run's change is measured from the
    // last real run. Its offset width stays 0, which is what marks the run as sparse.
    if (!run.sparse) {
      delta = static_cast<std::int64_t>(run.lcn) - previous;
      offset_bytes = width(delta);
      previous = static_cast<std::int64_t>(run.lcn);
    }
    out.push_back(static_cast<std::byte>(offset_bytes << 4 | length_bytes));
    append_le(out, run.length, length_bytes);
    append_le(out, static_cast<std::uint64_t>(delta), offset_bytes);
  }
  out.push_back(std::byte{0});
  return out;
}

// The attribute's bytes and where its body starts in them.
std::pair<std::vector<std::byte>, std::size_t> serialize(const SyntheticVolume::Attribute& attribute,
                                                         std::uint16_t id) {
  // The common header is followed by a resident or a non-resident part, then the name, then the
  // value or the mapping pairs. The id is the caller's choice; build() passes the attribute's
  // position in its record.
  std::vector<std::byte> out;
  append_le(out, attribute.type, 4);
  append_le(out, 0, 4);  // length, below
  append_le(out, attribute.resident ? 0 : 1, 1);
  append_le(out, attribute.name.size(), 1);
  std::size_t header = 0x18;
  // A compressed or sparse stream has an extra 8-byte field for the compressed size, hence 0x48
  // instead of 0x40. The same test decides below whether that field is written.
  if (!attribute.resident) header = (attribute.flags & (ATTR_COMPRESSED | ATTR_SPARSE)) != 0 ? 0x48 : 0x40;
  append_le(out, attribute.name.empty() ? (attribute.resident ? 0x18 : header) : header, 2);
  append_le(out, attribute.flags, 2);
  append_le(out, id, 2);
  // The name follows the header and the body begins at the next multiple of 8. A resident
  // attribute named $I30 has its value at 0x18 + 8 = 0x20.
  const std::size_t body = align8(header + 2 * attribute.name.size());
  if (attribute.resident) {
    append_le(out, attribute.value.size(), 4);
    append_le(out, body, 2);
    append_le(out, attribute.indexed ? 1 : 0, 1);
    append_le(out, 0, 1);
    append_utf16(out, attribute.name);
    // Pads with zeros between the name and the body, so the body really starts at the offset
    // written above.
    out.resize(body);
    out.insert(out.end(), attribute.value.begin(), attribute.value.end());
  } else {
    append_le(out, attribute.lowest_vcn, 8);
    append_le(out, attribute.lowest_vcn + attribute.vcn_count - 1, 8);  // -1 for an empty stream, as NTFS writes
    append_le(out, body, 2);
    append_le(out, attribute.compression_unit, 1);
    append_le(out, 0, 5);
    append_le(out, attribute.allocated, 8);
    append_le(out, attribute.size, 8);
    append_le(out, attribute.initialized, 8);
    if (header == 0x48) append_le(out, attribute.compressed_size, 8);
    append_utf16(out, attribute.name);
    out.resize(body);
    const std::vector<std::byte> pairs = mapping_pairs(attribute.runs);
    out.insert(out.end(), pairs.begin(), pairs.end());
  }
  // Attributes follow each other directly in a record, and a reader steps by this length, so it
  // must be a multiple of 8 and include the padding. It can be filled in only now that the size is
  // known.
  out.resize(align8(out.size()));
  put_le(out, 4, out.size(), 4);
  return {std::move(out), body};
}

// NTFS keeps a record's attributes ordered by type, then name; the lowest VCN puts the extents of
// one stream in sequence. Names compare by plain code units here, without case folding. The same
// order serves the records, the attribute lists and the place where a list is inserted.
bool attribute_before(const SyntheticVolume::Attribute& a, const SyntheticVolume::Attribute& b) {
  return std::tie(a.type, a.name, a.lowest_vcn) < std::tie(b.type, b.name, b.lowest_vcn);
}

// Upper case for the letters tests use; every other unit maps to itself.
std::uint32_t upper_case(std::uint32_t unit) {
  // The exceptions have no partner 0x20 below them: 0xF7 is the division sign, and 0x3C2 is the
  // final sigma, which would land on an unassigned unit.
  if ((unit >= 'a' && unit <= 'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) ||
      (unit >= 0x3B1 && unit <= 0x3C9 && unit != 0x3C2) || (unit >= 0x430 && unit <= 0x44F)) {
    return unit - 0x20;
  }
  // The second row of small Cyrillic letters lies 0x50 above its capitals, unlike the 0x20 of the
  // ranges before it.
  if (unit >= 0x450 && unit <= 0x45F) return unit - 0x50;
  if (unit == 0xFF) return 0x178;
  return unit;
}

// Two bytes for each of the 65536 UTF-16 units give the 131072 bytes that build() sets aside for
// $UpCase. It uses the same function that orders the folder indexes, so the table on the volume
// agrees with the order of its names.
std::vector<std::byte> upcase_table() {
  std::vector<std::byte> table;
  table.reserve(131072);
  for (std::uint32_t unit = 0; unit < 65536; ++unit) append_le(table, upper_case(unit), 2);
  return table;
}

// Folder indexes ($I30): entries keyed by FILE_NAME values, in NTFS's order
// for names (upper-cased units, then the units as they are), as a B-tree
// whose root is the INDEX_ROOT value and whose other nodes are 4096-byte
// INDX blocks of INDEX_ALLOCATION.
constexpr std::size_t INDEX_BLOCK = 4096;
// The update-sequence array starts at 0x28 and takes 9 words for the block's 8 stretches, ending
// at 0x3A. Rounding up to a multiple of 8 gives 0x40.
constexpr std::size_t INDEX_BLOCK_ENTRIES = 0x40;  // after the block's header and update-sequence array
constexpr std::uint16_t ENTRY_HAS_CHILD = 1;
constexpr std::uint16_t ENTRY_LAST = 2;
constexpr std::uint64_t NO_CHILD = ~std::uint64_t{0};

// An entry in a leaf has no child. Once build_index() moves it up a level, its child is the block
// that holds the names just before it.
struct IndexEntry {
  FileReference file;
  std::vector<std::byte> key;      // a FILE_NAME value
  std::uint64_t child = NO_CHILD;  // the block (by number) of entries before this one
};

std::u16string key_name(const std::vector<std::byte>& key) {
  std::u16string name;
  // The length counts UTF-16 units, not bytes, and the key must be a value laid out by
  // file_name().
  const std::size_t length = std::to_integer<std::size_t>(key[0x40]);
  for (std::size_t i = 0; i < length; ++i) name.push_back(static_cast<char16_t>(get_le(key, 0x42 + 2 * i, 2)));
  return name;
}

bool name_before(const IndexEntry& a, const IndexEntry& b) {
  const std::u16string x = key_name(a.key);
  const std::u16string y = key_name(b.key);
  // Case is ignored first, so "a" comes before "B" although its code unit is larger. If one name
  // is the start of the other, the shorter comes first. Names that differ in case alone fall
  // through to the raw units, where "B" precedes "b".
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (upper_case(x[i]) != upper_case(y[i])) return upper_case(x[i]) < upper_case(y[i]);
  }
  if (x.size() != y.size()) return x.size() < y.size();
  return x < y;
}

std::size_t entry_size(const IndexEntry& entry, bool with_child) {
  // A name of 5 units has a key of 76 bytes; with the 0x10 header that is 92, rounded to 96, or
  // 104 with a child. The child's VCN comes after the padding, in the last 8 bytes.
  return align8(0x10 + entry.key.size()) + (with_child ? 8 : 0);
}

// A node's entries, then its end entry (with the child after its last
// entry). `vcn` turns a block number into the VCN entries name it by.
void append_node(std::vector<std::byte>& out, const std::vector<IndexEntry>& entries, std::uint64_t end_child,
                 const std::function<std::uint64_t(std::uint64_t)>& vcn) {
  // Within one node either all entries have children or none has, and the end entry's child tells
  // which. build_index() keeps to this by giving a child to each entry it sends up.
  const bool children = end_child != NO_CHILD;
  for (const IndexEntry& entry : entries) {
    const std::size_t start = out.size();
    const std::size_t length = entry_size(entry, children);
    append_le(out, entry.file.record | (std::uint64_t{entry.file.sequence} << 48), 8);
    append_le(out, length, 2);
    append_le(out, entry.key.size(), 2);
    append_le(out, children ? ENTRY_HAS_CHILD : 0, 2);
    append_le(out, 0, 2);
    out.insert(out.end(), entry.key.begin(), entry.key.end());
    out.resize(start + length);
    // Readers find the child by stepping back 8 bytes from the entry's end, so it goes there and
    // not right behind the key.
    if (children) put_le(out, start + length - 8, vcn(entry.child), 8);
  }
  append_le(out, 0, 8);
  // The end entry has no key. It is 0x10 bytes long, or 0x18 when it points at the block of names
  // after the node's last entry.
  append_le(out, children ? 0x18 : 0x10, 2);
  append_le(out, 0, 2);
  append_le(out, ENTRY_LAST | (children ? ENTRY_HAS_CHILD : 0), 2);
  append_le(out, 0, 2);
  if (children) append_le(out, vcn(end_child), 8);
}

// Must agree byte for byte with what append_node() writes, since build_index() uses it to decide
// what fits and to fill in the root's length fields.
std::size_t node_size(const std::vector<IndexEntry>& entries, bool children) {
  std::size_t size = children ? 0x18 : 0x10;
  for (const IndexEntry& entry : entries) size += entry_size(entry, children);
  return size;
}

// The two lists run in parallel and have one element more than there are blocks: the last one
// belongs to the root. `root` holds only the headers until build() appends the root's node to it.
struct FolderIndex {
  std::vector<std::byte> root;                 // the INDEX_ROOT value
  std::vector<std::vector<IndexEntry>> nodes;  // blocks' entries, by block number
  std::vector<std::uint64_t> end_children;     // and their end entries' children
};

// Builds the tree bottom-up: while the entries left do not fit in the
// root's `root_room`, they are cut into blocks, one entry between two
// blocks going up a level with the block before it as its child.
FolderIndex build_index(std::vector<IndexEntry> entries, std::size_t root_room) {
  FolderIndex index;
  std::uint64_t end_child = NO_CHILD;
  const std::size_t block_room = INDEX_BLOCK - INDEX_BLOCK_ENTRIES;
  // Each pass turns the current level into blocks and leaves the separating entries for the next
  // one. If a single block takes everything, nothing goes up and the root is left with just an end
  // entry pointing at that block. The loop needs a root_room of at least 0x18 for that entry;
  // build() makes sure of 0x40.
  while (node_size(entries, end_child != NO_CHILD) > root_room) {
    const bool children = end_child != NO_CHILD;
    std::vector<IndexEntry> up;
    std::vector<IndexEntry> block;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      IndexEntry& entry = entries[i];
      // A block needs an entry of its own before it can be closed, so the entry after a split is
      // taken in without the size test.
      if (!block.empty() && node_size(block, children) + entry_size(entry, children) > block_room) {
        // `entry` goes up; the block ends with the child before it.
        index.nodes.push_back(std::move(block));
        // The entry's old child holds names that come after the block's last entry and before this
        // one, so it becomes the block's end child. This must happen before entry.child is
        // overwritten with the new block's number.
        index.end_children.push_back(entry.child);
        block.clear();
        entry.child = index.nodes.size() - 1;
        up.push_back(std::move(entry));
        continue;
      }
      block.push_back(std::move(entry));
    }
    // The entries after the last split form the level's final block. It has no separator behind
    // it, so it hangs from the end entry of the level above, while its own end child is the one
    // carried over from the level below.
    index.nodes.push_back(std::move(block));
    index.end_children.push_back(end_child);
    end_child = index.nodes.size() - 1;
    entries = std::move(up);
  }
  const bool children = end_child != NO_CHILD;
  append_le(index.root, FILE_NAME, 4);
  append_le(index.root, 1, 4);  // collation: file names
  append_le(index.root, INDEX_BLOCK, 4);
  append_le(index.root, 0, 4);  // blocks' size in clusters, set by the caller
  append_le(index.root, 0x10, 4);
  // As in empty_index_root(), the count starts at the index header, so its 0x10 bytes are added to
  // the node's.
  append_le(index.root, 0x10 + node_size(entries, children), 4);
  append_le(index.root, 0x10 + node_size(entries, children), 4);
  append_le(index.root, children ? 1 : 0, 4);
  index.nodes.push_back(std::move(entries));  // the root's own, last
  index.end_children.push_back(end_child);
  return index;
}

}  // namespace

// There is no bounds check: offset + width must lie within the span, and width may be at most 8.
// Bytes of the value beyond the width are dropped.
void put_le(std::span<std::byte> bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::byte>(value >> (8 * i));
}

// The counterpart of put_le(), with the same limits on offset and width. The result is
// zero-extended, so signed fields need a cast by the caller.
std::uint64_t get_le(std::span<const std::byte> bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::to_integer<std::uint64_t>(bytes[offset + i]) << (8 * i);
  return value;
}

// Checks the options and sets up the system records that do not depend on the size of the volume.
// Streams such as $MFTMirr's or $Bitmap's data are added by build(), once the MFT's size is known.
SyntheticVolume::SyntheticVolume(SyntheticOptions options) : options_(options) {
  const auto power_of_two = [](std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; };
  if (!power_of_two(options_.bytes_per_sector) || !power_of_two(options_.bytes_per_cluster) ||
      !power_of_two(options_.bytes_per_record) || options_.bytes_per_cluster < options_.bytes_per_sector ||
      options_.bytes_per_record < options_.bytes_per_sector || options_.bytes_per_sector < 256 ||
      options_.bytes_per_record < FIXUP_STRIDE) {
    misuse("impossible geometry");
  }
  // build() divides by the number of fragments, so zero is read as one.
  if (options_.mft_fragments == 0) options_.mft_fragments = 1;
  // The extension records are taken from 15 downwards, and 12 to 15 are the ones free for that.
  // The first fragment stays in record 0, so with fewer extensions than fragments each extension
  // gets at least one run.
  if (options_.mft_extension_records > 4 ||
      (options_.mft_extension_records > 0 && options_.mft_extension_records >= options_.mft_fragments)) {
    misuse("MFT extension records: at most 4, and fewer than the MFT's fragments");
  }

  records_.resize(FIRST_ADDED_RECORD);
  // The system records use their own number as sequence number, apart from record 0, which has 1.
  // A reference to the root or to $Extend therefore repeats the number.
  const FileReference root{ROOT_RECORD, ROOT_RECORD};
  const FileReference extend{EXTEND_RECORD, EXTEND_RECORD};
  const char16_t* const system_names[] = {u"$MFT",    u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef", u".",
                                          u"$Bitmap", u"$Boot",    u"$BadClus", u"$Secure", u"$UpCase",  u"$Extend"};
  for (std::uint64_t number = 0; number < 24; ++number) {
    Record& record = records_[number];
    record.formatted = true;
    record.sequence = static_cast<std::uint16_t>(number == 0 ? 1 : number);
    record.in_use = number < 16;
    // Records 16 to 23 are formatted but unused: they get a valid header and a
    // STANDARD_INFORMATION, and their bits in the MFT's bitmap stay clear.
    if (!record.in_use) {
      record.attributes.push_back(resident_attribute(STANDARD_INFORMATION, u"", standard_information(0)));
      continue;
    }
    const bool folder = number == ROOT_RECORD || number == EXTEND_RECORD;
    record.flags = folder ? RECORD_DIRECTORY : (number == 9 ? 0x08 : 0);
    record.attributes.push_back(resident_attribute(STANDARD_INFORMATION, u"", standard_information(FA_HIDDEN_SYSTEM)));
    // Records 12 to 15 are in use but have no name, so they appear in no folder index.
    if (number >= 12) {
      record.attributes.push_back(resident_attribute(DATA, u"", {}));
      continue;
    }
    // The root is its own parent, so its "." entry ends up in its own index along with the other
    // system files.
    record.attributes.push_back(
        resident_attribute(FILE_NAME, u"",
                           file_name(root, system_names[number], NameSpace::win32_and_dos,
                                     FA_HIDDEN_SYSTEM | (folder ? FA_DIRECTORY_INDEX : 0), 0, 0, 0)));
    if (folder) record.attributes.push_back(resident_attribute(INDEX_ROOT, u"$I30", empty_index_root(FILE_NAME, 1)));
  }
  // Eight reserved zero bytes come first, then major version 3, minor version 1 and the flags, 12
  // bytes in all.
  std::vector<std::byte> volume_information(8);
  append_le(volume_information, 3, 1);
  append_le(volume_information, 1, 1);
  append_le(volume_information, 0, 2);
  records_[3].attributes.push_back(resident_attribute(VOLUME_NAME, u"", {}));
  records_[3].attributes.push_back(resident_attribute(VOLUME_INFORMATION, u"", std::move(volume_information)));
  records_[3].attributes.push_back(resident_attribute(DATA, u"", {}));
  // This is the unnamed, empty stream. The $Bad stream spans the whole volume, so build() adds it
  // once the number of clusters is settled.
  records_[8].attributes.push_back(resident_attribute(DATA, u"", {}));
  records_[9].attributes.push_back(resident_attribute(INDEX_ROOT, u"$SDH", empty_index_root(0, 0x12)));
  records_[9].attributes.push_back(resident_attribute(INDEX_ROOT, u"$SII", empty_index_root(0, 0x10)));
  records_[10].attributes.push_back(resident_attribute(DATA, u"$Info", std::vector<std::byte>(32)));

  const char16_t* const extend_names[] = {u"$Quota", u"$ObjId", u"$Reparse"};
  const char16_t* const extend_indexes[] = {u"$Q", u"$O", u"$R"};
  for (std::uint64_t number = 24; number < 27; ++number) {
    Record& record = records_[number];
    record.formatted = true;
    record.in_use = true;
    record.flags = RECORD_VIEW_INDEX;
    record.sequence = 1;
    record.attributes.push_back(resident_attribute(STANDARD_INFORMATION, u"", standard_information(FA_HIDDEN_SYSTEM)));
    record.attributes.push_back(
        resident_attribute(FILE_NAME, u"",
                           file_name(extend, extend_names[number - 24], NameSpace::win32_and_dos,
                                     FA_HIDDEN_SYSTEM | 0x20 | FA_DIRECTORY_INDEX, 0, 0, 0)));
    record.attributes.push_back(resident_attribute(INDEX_ROOT, extend_indexes[number - 24], empty_index_root(0, 0x10)));
  }
}

// For methods that change a record. The reference points into records_ and does not survive a call
// to new_record().
SyntheticVolume::Record& SyntheticVolume::record_at(std::uint64_t record) {
  if (record >= records_.size() || !records_[record].formatted) misuse("no such record");
  return records_[record];
}

// Returns the number with the sequence it has at the moment. References already stored in names
// and extension records do not follow a later set_sequence().
FileReference SyntheticVolume::ref(std::uint64_t record) const {
  if (record >= records_.size()) misuse("no such record");
  return {record, records_[record].sequence};
}

// May move all of records_ to new storage, so callers copy what they need from other records first
// and take their own reference afterwards.
std::uint64_t SyntheticVolume::new_record() {
  Record record;
  record.formatted = true;
  record.in_use = true;
  records_.push_back(std::move(record));
  return records_.size() - 1;
}

void SyntheticVolume::place(std::uint64_t record, std::uint64_t in_record, Attribute attribute) {
  // An attribute may go into the record itself or into an extension that names it as base;
  // anything else would be missing from the attribute list build() makes.
  if (in_record == NONE) in_record = record;
  Record& target = record_at(in_record);
  if (in_record != record && target.base.record != record) misuse("not an extension record of that record");
  target.attributes.push_back(std::move(attribute));
}

std::uint64_t SyntheticVolume::add_folder(std::uint64_t parent, std::u16string_view name) {
  // Looking up the parent first also checks its range, so a bad number aborts before a record is
  // added.
  const FileReference parent_ref = ref(parent);
  const std::uint64_t number = new_record();
  Record& record = records_[number];
  record.flags = RECORD_DIRECTORY;
  record.attributes.push_back(resident_attribute(STANDARD_INFORMATION, u"", standard_information(0)));
  record.attributes.push_back(
      resident_attribute(FILE_NAME, u"", file_name(parent_ref, name, NameSpace::posix, FA_DIRECTORY_INDEX, 0, 0, 0)));
  record.attributes.push_back(resident_attribute(INDEX_ROOT, u"$I30", empty_index_root(FILE_NAME, 1)));
  return number;
}

std::uint64_t SyntheticVolume::add_file(std::uint64_t parent, std::u16string_view name, Stream data) {
  const FileReference parent_ref = ref(parent);
  const std::uint64_t number = new_record();
  records_[number].attributes.push_back(
      resident_attribute(STANDARD_INFORMATION, u"", standard_information(FA_ARCHIVE)));
  // The data must be in place before the name: add_name() copies the stream's size, allocation and
  // flags into the FILE_NAME value.
  set_data(number, data);
  add_name(number, parent_ref, name);
  return number;
}

// Makes a FILE_NAME whose sizes, attribute bits and reparse tag are a snapshot of the record at
// this moment. Data or a reparse point added later does not change names that already exist.
// Calling it again for the same record gives a hard link or a second name in another name space.
void SyntheticVolume::add_name(std::uint64_t record, FileReference parent, std::u16string_view name,
                               NameSpace name_space, std::uint64_t in_record) {
  Record& base = record_at(record);
  std::uint32_t attributes = (base.flags & RECORD_DIRECTORY) != 0 ? FA_DIRECTORY_INDEX : FA_ARCHIVE;
  std::uint64_t allocated = 0;
  std::uint64_t size = 0;
  std::uint32_t tag = 0;
  // The unnamed data may sit in the base or in the extension that receives the name, so both are
  // searched. With no extension the base is looked at twice, which gives the same values.
  for (const Record* holder : {&base, in_record == NONE ? &base : &record_at(in_record)}) {
    for (const Attribute& attribute : holder->attributes) {
      // Only the extent at VCN 0 has the stream's sizes; those from add_data_extent() begin later
      // and carry none.
      if (attribute.type == DATA && attribute.name.empty() && attribute.lowest_vcn == 0) {
        size = attribute.resident ? attribute.value.size() : attribute.size;
        allocated = attribute.resident ? 0 : attribute.allocated;
        if ((attribute.flags & ATTR_SPARSE) != 0) attributes |= FA_SPARSE;
        if ((attribute.flags & ATTR_COMPRESSED) != 0) attributes |= FA_COMPRESSED;
      }
      if (attribute.type == REPARSE_POINT) {
        attributes |= FA_REPARSE;
        tag = static_cast<std::uint32_t>(get_le(attribute.value, 0, 4));
      }
    }
  }
  place(record, in_record,
        resident_attribute(FILE_NAME, u"", file_name(parent, name, name_space, attributes, allocated, size, tag)));
}

void SyntheticVolume::add_stream(std::uint64_t record, std::u16string_view name, Stream data, std::uint64_t in_record) {
  // An empty name would denote the unnamed stream, which set_data() handles.
  if (name.empty()) misuse("a named stream needs a name");
  place(record, in_record, data_attribute(name, data, options_.bytes_per_cluster));
}

void SyntheticVolume::set_data(std::uint64_t record, Stream data, std::uint64_t in_record) {
  place(record, in_record, data_attribute(u"", data, options_.bytes_per_cluster));
}

// Adds a further piece of the unnamed stream, normally to an extension record. Sizes belong to the
// extent at VCN 0, so this one sets only its range, and build() gives it one run of real clusters.
// The caller must choose a lowest_vcn that continues the earlier extent.
void SyntheticVolume::add_data_extent(std::uint64_t in_record, std::uint64_t lowest_vcn, std::uint64_t clusters) {
  if (lowest_vcn == 0 || clusters == 0) misuse("a later extent starts past VCN 0 and has clusters");
  Attribute attribute;
  attribute.type = DATA;
  attribute.resident = false;
  attribute.lowest_vcn = lowest_vcn;
  attribute.vcn_count = clusters;
  attribute.real_clusters = clusters;
  record_at(in_record).attributes.push_back(std::move(attribute));
}

void SyntheticVolume::set_reparse(std::uint64_t record, std::uint32_t tag) {
  // A mount point's or symbolic link's buffer with empty names: the tag is
  // what a scan looks at.
  std::vector<std::byte> value;
  append_le(value, tag, 4);
  // A symbolic link's data has four 16-bit offsets and lengths and a 32-bit flags field, 12 bytes;
  // a mount point lacks the flags, which leaves 8. Other tags get no data at all.
  const std::size_t data = tag == TAG_SYMLINK ? 12 : (tag == TAG_MOUNT_POINT ? 8 : 0);
  append_le(value, data, 2);
  append_le(value, 0, 2);
  value.resize(value.size() + data);
  Record& target = record_at(record);
  target.attributes.push_back(resident_attribute(REPARSE_POINT, u"", std::move(value)));
  // NTFS also shows a reparse point in the file's attribute bits. This updates
  // STANDARD_INFORMATION; FILE_NAME values take the bit and the tag from add_name() if they are
  // added afterwards.
  for (Attribute& attribute : target.attributes) {
    if (attribute.type == STANDARD_INFORMATION)
      put_le(attribute.value, 0x20, get_le(attribute.value, 0x20, 4) | FA_REPARSE, 4);
  }
}

std::uint64_t SyntheticVolume::add_extension(std::uint64_t base) {
  const FileReference base_ref = ref(base);
  // Called for its check alone: ref() tests just the range, while this also requires a formatted
  // record.
  record_at(base);
  const std::uint64_t number = new_record();
  records_[number].base = base_ref;
  return number;
}

// Names and extensions that already refer to the record keep the old number. For a folder, build()
// then leaves those names out of its index, which is a way to get stale parent references.
void SyntheticVolume::set_sequence(std::uint64_t record, std::uint16_t sequence) {
  record_at(record).sequence = sequence;
}

// The attributes stay and are still written, as in a deleted file's record. build() clears the
// record's in-use flag and bitmap bit and leaves its names out of the folder indexes.
void SyntheticVolume::remove(std::uint64_t record) { record_at(record).in_use = false; }

// Gives a byte offset into the image of the latest build(). Records added since then are out of
// range until the next one.
std::uint64_t SyntheticVolume::record_offset(std::uint64_t record) const {
  if (record >= record_offsets_.size()) misuse("no such record in the built volume");
  return record_offsets_[record];
}

AttributePlace SyntheticVolume::attribute(std::uint64_t record, std::uint32_t type, std::size_t nth) const {
  if (record >= places_.size()) misuse("no such record in the built volume");
  // nth counts from zero among attributes of the same type, in the sorted order of the built
  // record. It goes down only on a matching type, because the second test is not reached
  // otherwise. Offsets are relative to the record's start.
  for (const auto& [placed_type, where] : places_[record]) {
    if (placed_type == type && nth-- == 0) return where;
  }
  misuse("no such attribute in the record");
}

// Lets a test change a built record as if the fixups were not there: the saved words go back to
// the stretch ends, the edit runs, and the ends are saved and marked again. The image must come
// from the latest build(), as the offset does.
void SyntheticVolume::edit_record(std::vector<std::byte>& image, std::uint64_t record,
                                  const std::function<void(std::span<std::byte>)>& edit) const {
  const std::span<std::byte> bytes(image.data() + record_offset(record), options_.bytes_per_record);
  const std::size_t sectors = options_.bytes_per_record / FIXUP_STRIDE;
  // Read before the edit, so the stretch ends get this number back even if the edit writes to
  // offset 0x30.
  const std::uint64_t sequence = get_le(bytes, 0x30, 2);
  for (std::size_t i = 0; i < sectors; ++i) {
    put_le(bytes, (i + 1) * FIXUP_STRIDE - 2, get_le(bytes, 0x32 + 2 * i, 2), 2);
  }
  edit(bytes);
  for (std::size_t i = 0; i < sectors; ++i) {
    const std::size_t end = (i + 1) * FIXUP_STRIDE - 2;
    put_le(bytes, 0x32 + 2 * i, get_le(bytes, end, 2), 2);
    put_le(bytes, end, sequence, 2);
  }
}

std::vector<std::byte> SyntheticVolume::build() {
  const std::uint64_t cluster = options_.bytes_per_cluster;
  const std::uint64_t record_size = options_.bytes_per_record;
  const std::uint32_t fragments = options_.mft_fragments;
  // Working on a copy keeps system streams, indexes and cluster positions out of records_, so
  // build() can be called again after more additions.
  std::vector<Record> records = records_;

  // The MFT: whole units of clusters that hold whole records, in
  // `fragments` runs; the first holds every record up to $Extend's children.
  const std::uint64_t unit_clusters = std::max<std::uint64_t>(1, record_size / cluster);
  // With 1024-byte records and 4096-byte clusters a unit is 1 cluster with 4 records; with
  // 4096-byte records and 1024-byte clusters it is 4 clusters with 1 record. Runs are made of
  // whole units, so no record is split between two runs.
  const std::uint64_t unit_records = unit_clusters * cluster / record_size;
  const std::uint64_t wanted = records.size() + options_.spare_records;
  const std::uint64_t units = std::max<std::uint64_t>(div_up(wanted, unit_records), fragments);
  const std::uint64_t first_units =
      std::max<std::uint64_t>(div_up(FIRST_ADDED_RECORD, unit_records), units / fragments);
  // For 32 records at 4 per unit and 3 fragments there are 8 units. The first run needs 7 to hold
  // 27 records, more than the even share of 2.
  std::vector<std::uint64_t> fragment_units{first_units};
  if (fragments > 1) {
    // Each later fragment needs at least one unit, even if the first already covers most records.
    // In the example 1 unit is left but 2 are required, so the MFT grows to 9 units.
    const std::uint64_t rest = std::max<std::uint64_t>(units > first_units ? units - first_units : 0, fragments - 1);
    for (std::uint32_t i = 1; i < fragments; ++i) {
      // The remainder goes to the earliest fragments: 5 units over 3 fragments become 2, 2 and 1.
      fragment_units.push_back(rest / (fragments - 1) + (i <= rest % (fragments - 1) ? 1 : 0));
    }
  }
  std::uint64_t mft_clusters = 0;
  for (std::uint64_t count : fragment_units) mft_clusters += count * unit_clusters;
  // Can be more than was asked for, owing to whole units and the minimum for each fragment. The
  // extra records are formatted like the spare ones.
  record_count_ = mft_clusters / unit_clusters * unit_records;
  records.resize(record_count_);
  for (std::uint64_t number = records_.size(); number < record_count_; ++number) {
    records[number].formatted = true;
    records[number].sequence = 0;
    records[number].attributes.push_back(resident_attribute(STANDARD_INFORMATION, u"", standard_information(0)));
  }

  // Folders' indexes, from the names that point at them.
  const std::size_t attributes_start = align8(0x30 + 2 * (1 + record_size / FIXUP_STRIDE));
  // Goes through all records for each folder, which is slow for large volumes but means the add
  // methods need not maintain any index.
  for (std::uint64_t folder = 0; folder < records.size(); ++folder) {
    Record& record = records[folder];
    if (!record.in_use || (record.flags & RECORD_DIRECTORY) == 0) continue;
    auto root = std::find_if(record.attributes.begin(), record.attributes.end(), [](const Attribute& attribute) {
      return attribute.type == INDEX_ROOT && attribute.name == u"$I30";
    });
    if (root == record.attributes.end()) continue;
    std::vector<IndexEntry> entries;
    for (std::uint64_t number = 0; number < records.size(); ++number) {
      const Record& holder = records[number];
      // Both fields are tested because the MFT's own extensions have base record 0; their nonzero
      // sequence tells them from a record without a base.
      const bool extension = holder.base.record != 0 || holder.base.sequence != 0;
      // A name held in an extension record is indexed under its base, since an index entry must
      // refer to the file and not to the record that happens to hold the name.
      const FileReference owner = extension ? holder.base : FileReference{number, holder.sequence};
      if (!holder.in_use || owner.record >= records.size() || !records[owner.record].in_use) continue;
      for (const Attribute& attribute : holder.attributes) {
        if (attribute.type != FILE_NAME) continue;
        const FileReference parent = FileReference::from_raw(get_le(attribute.value, 0, 8));
        // The sequence must match as well as the number, so a name with an outdated parent
        // reference is in no index. A file with several names in this folder gets an entry for
        // each.
        if (parent == FileReference{folder, record.sequence}) entries.push_back({owner, attribute.value});
      }
    }
    std::stable_sort(entries.begin(), entries.end(), name_before);
    // Room in the record for the root's entries: what the other attributes
    // leave, less the root's headers and the two attributes of a big index.
    std::size_t others = attributes_start + 8 + 0x40 + 0x80;
    for (const Attribute& attribute : record.attributes) {
      // The root attribute itself is left out: its headers are in the fixed sum, and its entries
      // are what the remaining room is for.
      if (&attribute != &*root) others += serialize(attribute, 0).first.size();
    }
    if (others + 0x40 > record_size) misuse("no room for a folder's index root");
    FolderIndex index = build_index(std::move(entries), record_size - others);
    // Index blocks are addressed in clusters while a cluster is no larger than a block, and in
    // 512-byte units above that. Block 3 has VCN 12 with 1024-byte clusters and VCN 24 with
    // 65536-byte ones.
    const std::uint64_t block_units = INDEX_BLOCK >= cluster ? INDEX_BLOCK / cluster : INDEX_BLOCK / FIXUP_STRIDE;
    const auto vcn = [&](std::uint64_t block) { return block * block_units; };
    put_le(index.root, 0x0C, block_units, 4);
    append_node(index.root, index.nodes.back(), index.end_children.back(), vcn);
    // Must come before the two push_backs further down, as they may move the attributes and leave
    // `root` dangling.
    root->value = std::move(index.root);
    const std::size_t blocks = index.nodes.size() - 1;
    if (blocks == 0) continue;
    Attribute allocation = data_attribute(u"$I30", plain(blocks * INDEX_BLOCK), cluster);
    allocation.type = INDEX_ALLOCATION;
    allocation.content.resize(blocks * INDEX_BLOCK);
    // One bit per block, in multiples of 8 bytes: 9 blocks need 2 bytes and get 8.
    std::vector<std::byte> in_use(align8(div_up(blocks, 8)));
    for (std::size_t k = 0; k < blocks; ++k) {
      const std::span<std::byte> block(allocation.content.data() + k * INDEX_BLOCK, INDEX_BLOCK);
      std::vector<std::byte> node;
      append_node(node, index.nodes[k], index.end_children[k], vcn);
      std::memcpy(block.data(), "INDX", 4);
      put_le(block, 0x04, 0x28, 2);
      put_le(block, 0x06, 1 + INDEX_BLOCK / FIXUP_STRIDE, 2);
      put_le(block, 0x10, vcn(k), 8);
      // This and the next two fields count from the index header at 0x18 of the block, so the
      // entries at 0x40 are given as 0x28.
      put_le(block, 0x18, INDEX_BLOCK_ENTRIES - 0x18, 4);
      put_le(block, 0x1C, INDEX_BLOCK_ENTRIES - 0x18 + node.size(), 4);
      put_le(block, 0x20, INDEX_BLOCK - 0x18, 4);
      put_le(block, 0x24, index.end_children[k] != NO_CHILD ? 1 : 0, 4);
      std::memcpy(block.data() + INDEX_BLOCK_ENTRIES, node.data(), node.size());
      // The node's entries run across the stretch ends, so the fixups can be applied only after
      // they have been copied in.
      protect(block, 0x28);
      in_use[k / 8] |= static_cast<std::byte>(1u << (k % 8));
    }
    record.attributes.push_back(std::move(allocation));
    record.attributes.push_back(resident_attribute(BITMAP, u"$I30", std::move(in_use)));
  }

  // Clusters: $Boot at 0, the MFT's first run, the attributes in record
  // order, then the MFT's other runs with a free cluster before each, so
  // none continues the one before.
  const std::uint64_t boot_clusters = div_up(8192, cluster);
  // A run is given as VCN, LCN, length and sparse flag. The first one starts right behind $Boot.
  std::vector<DataRun> mft_runs{{0, boot_clusters, fragment_units[0] * unit_clusters, false}};
  // The mirror repeats the first 4 records and fills whole clusters: 4096 bytes with 1024-byte
  // records and 4096-byte clusters, 65536 with clusters of that size.
  const std::uint64_t mirror_bytes = round_up(4 * record_size, cluster);
  auto system_data = [&](std::uint64_t number, std::u16string_view name, Stream stream) {
    records[number].attributes.push_back(data_attribute(name, stream, cluster));
  };
  system_data(1, u"", plain(mirror_bytes, mirror_bytes));
  system_data(2, u"", plain(4096, 4096));
  system_data(4, u"", plain(2560, 2560));
  system_data(7, u"", plain(8192, 8192));
  system_data(9, u"$SDS", plain(1024, 1024));
  system_data(10, u"", options_.upcase ? plain(131072, 131072) : resident(0));
  // 36 records need 5 bytes of bitmap, rounded to 8.
  const std::uint64_t mft_bitmap_bytes = round_up(div_up(record_count_, 8), 8);
  {
    Attribute bitmap = data_attribute(u"", plain(mft_bitmap_bytes, mft_bitmap_bytes), cluster);
    bitmap.type = BITMAP;
    records[0].attributes.push_back(std::move(bitmap));
  }
  // Relies on $Boot's data being the last attribute pushed to record 7. runs_fixed keeps it at LCN
  // 0 and out of both the count and the placement below.
  records[7].attributes.back().runs = {{0, 0, boot_clusters, false}};
  records[7].attributes.back().runs_fixed = true;

  // Counts the clusters that the placement loop will hand out later, so both must pass over the
  // same attributes. $Bitmap's data is not among the records yet and is added separately.
  std::uint64_t placed_clusters = boot_clusters + mft_runs[0].length;
  for (const Record& record : records) {
    for (const Attribute& attribute : record.attributes) {
      if (!attribute.resident && !attribute.runs_fixed) placed_clusters += attribute.real_clusters;
    }
  }
  for (std::size_t i = 1; i < fragment_units.size(); ++i) placed_clusters += 1 + fragment_units[i] * unit_clusters;
  // $Bitmap's own clusters count in it.
  std::uint64_t bitmap_clusters = 1;
  while (div_up(div_up(placed_clusters + bitmap_clusters + 1, 8), cluster) > bitmap_clusters) ++bitmap_clusters;
  // The loop above looks for the smallest bitmap that also covers itself and the free cluster.
  // With 512-byte clusters one bitmap cluster describes 4096 clusters: 4094 placed ones make 4096
  // and fit, while 4095 make 4097 and need a second.
  const std::uint64_t total_clusters = placed_clusters + bitmap_clusters + 1;  // and a free one at the end
  const std::uint64_t volume_bitmap_bytes = round_up(div_up(total_clusters, 8), 8);
  system_data(6, u"", plain(volume_bitmap_bytes, bitmap_clusters * cluster));
  {
    // A sparse stream with nothing on disk has no real clusters, so adding it after the count
    // changes no position.
    Attribute bad = data_attribute(u"$Bad", {total_clusters * cluster, 0, StreamForm::sparse}, cluster);
    bad.flags = 0;  // $Bad is all one sparse run, yet not marked sparse
    bad.compressed_size = 0;
    bad.initialized = 0;
    records[8].attributes.push_back(std::move(bad));
  }

  std::uint64_t next_lcn = boot_clusters + mft_runs[0].length;
  for (Record& record : records) {
    for (Attribute& attribute : record.attributes) {
      if (attribute.resident || attribute.runs_fixed) continue;
      attribute.runs.clear();
      if (attribute.real_clusters > 0) {
        // Real clusters form one contiguous run at the start of the extent, and any rest follows
        // as one sparse run. 2 real clusters out of 256 thus give a run of 2 and a sparse run of
        // 254.
        attribute.runs.push_back({attribute.lowest_vcn, next_lcn, attribute.real_clusters, false});
        next_lcn += attribute.real_clusters;
      }
      if (attribute.vcn_count > attribute.real_clusters) {
        attribute.runs.push_back(
            {attribute.lowest_vcn + attribute.real_clusters, 0, attribute.vcn_count - attribute.real_clusters, true});
      }
    }
  }
  std::uint64_t vcn = mft_runs[0].length;
  for (std::size_t i = 1; i < fragment_units.size(); ++i) {
    // Skips the free cluster that separates the fragments. It stays out of the bitmap and was
    // counted as the 1 for each later fragment.
    ++next_lcn;
    mft_runs.push_back({vcn, next_lcn, fragment_units[i] * unit_clusters, false});
    next_lcn += fragment_units[i] * unit_clusters;
    vcn += fragment_units[i] * unit_clusters;
  }
  // next_lcn stands behind the last cluster handed out, with the single free one still to come. A
  // mismatch means that the count and the placement above no longer agree, and $Bitmap, $Bad and
  // the image would have the wrong size.
  if (next_lcn + 1 != total_clusters) misuse("cluster count mismatch (a fault of the builder)");

  // The MFT's DATA: all runs in record 0, or the first there and the rest
  // shared out over extension records 15, 14, ...
  {
    auto extent = [&](std::size_t first, std::size_t end) {
      Attribute data;
      data.type = DATA;
      data.resident = false;
      data.runs.assign(mft_runs.begin() + static_cast<std::ptrdiff_t>(first),
                       mft_runs.begin() + static_cast<std::ptrdiff_t>(end));
      data.runs_fixed = true;
      // A later extent starts where its first run does in the stream, which is also how the
      // attribute list tells the extents apart.
      data.lowest_vcn = data.runs.front().vcn;
      for (const DataRun& run : data.runs) data.vcn_count += run.length;
      return data;
    };
    const std::size_t extensions = options_.mft_extension_records;
    Attribute first = extent(0, extensions == 0 ? mft_runs.size() : 1);
    // The sizes are given for the whole MFT, even when this extent has only its first run, because
    // they belong to the extent at VCN 0.
    first.allocated = mft_clusters * cluster;
    first.size = first.initialized = record_count_ * record_size;
    records[0].attributes.push_back(std::move(first));
    const std::size_t later = mft_runs.size() - 1;
    std::size_t next_run = 1;
    for (std::size_t i = 0; i < extensions; ++i) {
      // With 5 later runs and 2 extensions, record 15 gets 3 runs and record 14 gets 2.
      const std::size_t count = later / extensions + (i < later % extensions ? 1 : 0);
      Record& holder = records[15 - i];
      holder.base = {MFT_RECORD, records[0].sequence};
      holder.flags = 0;
      // Drops the STANDARD_INFORMATION and the empty data these records had from the constructor,
      // so an extension holds nothing but its part of the MFT's runs.
      holder.attributes.clear();
      holder.attributes.push_back(extent(next_run, next_run + count));
      next_run += count;
    }
  }
  for (Record& record : records) {
    // Has to come before the ids are assigned and before pointers to attributes are taken below.
    // Being stable, it leaves equal attributes, such as several names, in the order they were
    // added.
    std::stable_sort(record.attributes.begin(), record.attributes.end(), attribute_before);
  }

  // Attribute lists: a base with extensions names every attribute of
  // itself and them. Attribute ids are their places in the sorted record.
  std::vector<std::vector<std::uint64_t>> extensions_of(records.size());
  for (std::uint64_t number = 0; number < records.size(); ++number) {
    const Record& record = records[number];
    if (record.formatted && number != 0 && (record.base.record != 0 || record.base.sequence != 0)) {
      // Goes by the record number alone; the sequence stored in the extension is not compared with
      // the base's.
      if (record.base.record < records.size()) extensions_of[record.base.record].push_back(number);
    }
  }
  for (std::uint64_t number = 0; number < records.size(); ++number) {
    if (extensions_of[number].empty()) continue;
    struct Entry {
      // Points into the records' attribute vectors, so no vector may change while entries are in
      // use. The list is therefore completed before it is inserted.
      const Attribute* attribute;
      FileReference holder;
      std::uint16_t id;
    };
    std::vector<Entry> entries;
    // Ids once the list is in: attributes after type 0x20 move up by one.
    std::vector<std::uint64_t> holders{number};
    holders.insert(holders.end(), extensions_of[number].begin(), extensions_of[number].end());
    for (std::uint64_t holder : holders) {
      std::uint16_t id = 0;
      for (const Attribute& attribute : records[holder].attributes) {
        entries.push_back({&attribute, {holder, records[holder].sequence}, id++});
      }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return attribute_before(*a.attribute, *b.attribute); });
    std::vector<std::byte> list;
    for (const Entry& entry : entries) {
      // The base's own ids shift by one past the list, which sorts in at 0x20.
      std::uint16_t id = entry.id;
      // A base with types 0x10, 0x30 and 0x80 has ids 0, 1 and 2 here. With the list inserted as
      // number 1, the last two become 2 and 3, which is what the serializing loop will give them.
      // Extensions get no list, so their ids stay.
      if (entry.holder.record == number && entry.attribute->type > ATTRIBUTE_LIST) ++id;
      // The fixed part is 0x1A bytes and the name follows it directly. An unnamed attribute takes
      // 26 bytes, rounded to 32; $I30 takes 34, rounded to 40.
      const std::size_t length = align8(0x1A + 2 * entry.attribute->name.size());
      const std::size_t start = list.size();
      append_le(list, entry.attribute->type, 4);
      append_le(list, length, 2);
      append_le(list, entry.attribute->name.size(), 1);
      append_le(list, 0x1A, 1);
      append_le(list, entry.attribute->lowest_vcn, 8);
      append_le(list, entry.holder.record | (std::uint64_t{entry.holder.sequence} << 48), 8);
      append_le(list, id, 2);
      append_utf16(list, entry.attribute->name);
      list.resize(start + length);
    }
    Attribute attribute_list = resident_attribute(ATTRIBUTE_LIST, u"", std::move(list));
    auto& attributes = records[number].attributes;
    // Uses the order the record is already sorted by, which keeps it sorted and puts the list
    // behind STANDARD_INFORMATION.
    attributes.insert(std::upper_bound(attributes.begin(), attributes.end(), attribute_list, attribute_before),
                      std::move(attribute_list));
  }

  // The records, fixups applied, one after another as the MFT's data.
  const std::size_t sectors = record_size / FIXUP_STRIDE;
  std::vector<std::byte> mft(record_count_ * record_size);
  std::vector<std::byte> mft_bitmap(mft_bitmap_bytes);
  places_.assign(record_count_, {});
  for (std::uint64_t number = 0; number < record_count_; ++number) {
    const Record& record = records[number];
    if (!record.formatted) continue;
    const std::span<std::byte> bytes(mft.data() + number * record_size, record_size);
    std::vector<std::byte> body;
    std::uint16_t id = 0;
    std::uint16_t links = 0;
    for (const Attribute& attribute : record.attributes) {
      auto [attribute_bytes, offset] = serialize(attribute, id++);
      // Offsets are those within the record: the attribute's start and length, then the start of
      // its value or mapping pairs. attribute() hands them to tests.
      places_[number].push_back(
          {attribute.type,
           {attributes_start + body.size(), attribute_bytes.size(), attributes_start + body.size() + offset}});
      body.insert(body.end(), attribute_bytes.begin(), attribute_bytes.end());
      if (attribute.type == FILE_NAME) ++links;
    }
    // Names moved to extension records count as links of the base; the extensions themselves are
    // written with a count of 0.
    for (std::uint64_t extension : extensions_of[number]) {
      for (const Attribute& attribute : records[extension].attributes) links += attribute.type == FILE_NAME ? 1 : 0;
    }
    // The end marker and its padding take 8 bytes, which are part of the used size at 0x18 and of
    // the check below.
    append_le(body, 0xFFFFFFFF, 4);
    append_le(body, 0, 4);
    if (attributes_start + body.size() > record_size) misuse("the attributes do not fit in the record");
    std::memcpy(bytes.data(), "FILE", 4);
    put_le(bytes, 0x04, 0x30, 2);
    put_le(bytes, 0x06, 1 + sectors, 2);
    put_le(bytes, 0x10, record.sequence, 2);
    const bool extension = record.base.record != 0 || record.base.sequence != 0;
    put_le(bytes, 0x12, record.in_use && !extension ? links : 0, 2);
    put_le(bytes, 0x14, attributes_start, 2);
    put_le(bytes, 0x16, (record.in_use ? RECORD_IN_USE : 0) | record.flags, 2);
    put_le(bytes, 0x18, attributes_start + body.size(), 4);
    put_le(bytes, 0x1C, record_size, 4);
    put_le(bytes, 0x20, record.base.record | (std::uint64_t{record.base.sequence} << 48), 8);
    // The next free attribute id. Ids were given out from 0 without gaps, so it equals the number
    // of attributes.
    put_le(bytes, 0x28, id, 2);
    put_le(bytes, 0x2C, number, 4);
    std::memcpy(bytes.data() + attributes_start, body.data(), body.size());
    // Comes after all header fields and the body, because the stretch ends may fall inside any
    // attribute.
    protect(bytes, 0x30);
    if (record.in_use) mft_bitmap[number / 8] |= static_cast<std::byte>(1u << (number % 8));
  }

  // The image: the MFT through its runs, the other streams' contents that
  // matter, the boot sector and its backup in the last sector.
  std::vector<std::byte> image(total_clusters * cluster + options_.bytes_per_sector);
  std::vector<bool> used(total_clusters, false);
  // Copies content to where its runs lie, using the VCN as the position in the stream. Sparse runs
  // are passed over, and content shorter than the runs leaves the remaining clusters zero.
  auto write_stream = [&](const std::vector<DataRun>& runs, std::span<const std::byte> content) {
    for (const DataRun& run : runs) {
      if (run.sparse) continue;
      const std::uint64_t from = run.vcn * cluster;
      if (from < content.size()) {
        const std::uint64_t count = std::min<std::uint64_t>(run.length * cluster, content.size() - from);
        std::memcpy(image.data() + run.lcn * cluster, content.data() + from, count);
      }
    }
  };
  for (const Record& record : records) {
    for (const Attribute& attribute : record.attributes) {
      if (attribute.resident) continue;
      for (const DataRun& run : attribute.runs) {
        if (!run.sparse)
          std::fill(used.begin() + static_cast<std::ptrdiff_t>(run.lcn),
                    used.begin() + static_cast<std::ptrdiff_t>(run.lcn + run.length), true);
      }
    }
  }
  record_offsets_.assign(record_count_, 0);
  for (std::uint64_t number = 0; number < record_count_; ++number) {
    const std::uint64_t at = number * record_size;
    for (const DataRun& run : mft_runs) {
      // With 4096-byte clusters and a run at VCN 7 and LCN 40, record 29 of 1024 bytes is at 29696
      // in the MFT, 1024 past the run's start, so it lies at 40 * 4096 + 1024 = 164864 in the
      // image.
      if (at >= run.vcn * cluster && at < (run.vcn + run.length) * cluster) {
        record_offsets_[number] = run.lcn * cluster + (at - run.vcn * cluster);
      }
    }
  }
  write_stream(mft_runs, mft);
  for (const DataRun& run : mft_runs) {
    std::fill(used.begin() + static_cast<std::ptrdiff_t>(run.lcn),
              used.begin() + static_cast<std::ptrdiff_t>(run.lcn + run.length), true);
  }
  // Gives a copy of the first non-resident extent that matches, or no runs if there is none, in
  // which case write_stream() writes nothing.
  auto stream_runs = [&](std::uint64_t number, std::uint32_t type, std::u16string_view name) {
    for (const Attribute& attribute : records[number].attributes) {
      if (attribute.type == type && attribute.name == name && !attribute.resident) return attribute.runs;
    }
    return std::vector<DataRun>{};
  };
  for (const Record& record : records) {
    for (const Attribute& attribute : record.attributes) {
      if (!attribute.resident && !attribute.content.empty()) write_stream(attribute.runs, attribute.content);
    }
  }
  write_stream(stream_runs(0, BITMAP, u""), mft_bitmap);
  // Taken from the finished MFT buffer, so the copies have their fixups applied just like the
  // originals. A mirror cluster larger than 4 records holds the records after them as well.
  write_stream(stream_runs(1, DATA, u""),
               std::span<const std::byte>(mft).first(std::min<std::size_t>(mft.size(), mirror_bytes)));
  if (options_.upcase) write_stream(stream_runs(10, DATA, u""), upcase_table());
  // Built after all runs have been marked in `used`. The gaps between MFT fragments and the
  // volume's last cluster stay clear.
  std::vector<std::byte> volume_bitmap(volume_bitmap_bytes);
  for (std::uint64_t lcn = 0; lcn < total_clusters; ++lcn) {
    if (used[lcn]) volume_bitmap[lcn / 8] |= static_cast<std::byte>(1u << (lcn % 8));
  }
  write_stream(stream_runs(6, DATA, u""), volume_bitmap);

  std::vector<std::byte> boot(options_.bytes_per_sector);
  const std::uint64_t sectors_per_cluster = cluster / options_.bytes_per_sector;
  // A cluster of 256 sectors gives a shift of 8 and is written as 256 - 8 = 248, which is -8 as a
  // signed byte.
  std::uint64_t cluster_shift = 0;
  while ((std::uint64_t{1} << cluster_shift) < sectors_per_cluster) ++cluster_shift;
  // A 1024-byte record gives 10. When clusters are larger than that, the byte is 246, or -10 when
  // read as signed.
  std::uint64_t record_shift = 0;
  while ((std::uint64_t{1} << record_shift) < record_size) ++record_shift;
  put_le(boot, 0x00, 0x9052EB, 3);
  std::memcpy(boot.data() + 3, "NTFS    ", 8);
  put_le(boot, 0x0B, options_.bytes_per_sector, 2);
  // Past 128 sectors a cluster's size is written as a negative shift.
  put_le(boot, 0x0D, sectors_per_cluster <= 128 ? sectors_per_cluster : 256 - cluster_shift, 1);
  put_le(boot, 0x15, 0xF8, 1);
  put_le(boot, 0x18, 0x3F, 2);
  put_le(boot, 0x1A, 0xFF, 2);
  put_le(boot, 0x24, 0x00800080, 4);
  // Counts the sectors of the clusters only. The image has one more sector behind them, for the
  // backup.
  put_le(boot, 0x28, total_clusters * sectors_per_cluster, 8);
  put_le(boot, 0x30, mft_runs[0].lcn, 8);
  put_le(boot, 0x38, stream_runs(1, DATA, u"").front().lcn, 8);
  // A record is counted in clusters, or (when smaller) as -log2(bytes).
  put_le(boot, 0x40, record_size >= cluster ? record_size / cluster : 256 - record_shift, 1);
  // Follows the same rule as the record size: clusters where a block holds whole ones, otherwise
  // 244, which reads as -12 and means 4096 bytes.
  put_le(boot, 0x44, 4096 >= cluster ? 4096 / cluster : 256 - 12, 1);
  put_le(boot, 0x48, options_.serial, 8);
  put_le(boot, 0x1FE, 0xAA55, 2);
  std::memcpy(image.data(), boot.data(), boot.size());
  // The backup goes into the extra sector after the last cluster, so it overlaps no stream and has
  // no bit in $Bitmap.
  std::memcpy(image.data() + image.size() - boot.size(), boot.data(), boot.size());
  return image;
}

}  // namespace quillmoor::ntfs::testing

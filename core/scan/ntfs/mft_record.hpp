#pragma once
// One MFT record (a "FILE" record) and what a scan needs from it, read
// without trusting a byte: every offset and length is checked against the
// record before it is followed, so a damaged record is refused or skipped,
// never read outside its buffer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillmoor::ntfs {

// A file reference: the record number (48 bits) and the sequence number the
// record had when the reference was made (16 bits). A reference whose
// sequence differs from the record's current one is stale.
struct FileReference {
  std::uint64_t record = 0;
  std::uint16_t sequence = 0;
  static FileReference from_raw(std::uint64_t raw) {
    return {raw & 0xFFFF'FFFF'FFFFull, static_cast<std::uint16_t>(raw >> 48)};
  }
  bool operator==(const FileReference&) const = default;
};

// Well-known record numbers.
inline constexpr std::uint64_t MFT_RECORD = 0;
inline constexpr std::uint64_t ROOT_RECORD = 5;
inline constexpr std::uint64_t EXTEND_RECORD = 11;
inline constexpr std::uint64_t FIRST_USER_RECORD = 16;  // records below are the file system's own (but the root)

// Applies the update-sequence fixups in place: the last two bytes of every
// 512-byte stretch must hold the update sequence number and get their saved
// value back. NTFS uses 512-byte stretches whatever the sector size (a
// 4096-byte record on a volume of 4096-byte sectors has nine entries), so
// `bytes_per_sector` does not change the stretch. False (the record is
// untouched, and must not be used) when the record does not start with
// "FILE", is not a whole number of stretches, the update-sequence array lies
// outside the header or has the wrong length, or any stretch's check fails.
bool apply_fixups(std::span<std::byte> record, std::uint32_t bytes_per_sector);

// FILE_NAME namespaces.
enum class NameSpace : std::uint8_t { posix = 0, win32 = 1, dos = 2, win32_and_dos = 3 };

struct RecordName {
  FileReference parent;
  NameSpace name_space = NameSpace::posix;
  // The name as stored: UTF-16LE code units, unaligned, pointing into the
  // record given to digest_record (valid while that buffer is).
  std::span<const std::byte> utf16;
};

// A DATA attribute's sizes as this record holds them. For a non-resident
// stream they come from its first extent (lowest VCN 0) only; other extents
// (in extension records) add nothing.
struct StreamSizes {
  std::uint64_t size = 0;       // the stream's length in bytes
  std::uint64_t allocated = 0;  // bytes it takes on disk: the compressed size for a
                                // compressed or sparse stream, the allocated size
                                // otherwise, 0 for a resident one
};

// What one record (after apply_fixups) says for a scan.
struct RecordDigest {
  std::uint16_t sequence = 0;  // the record's current sequence number
  bool in_use = false;
  bool directory = false;
  // The base record this is an extension of; record 0 with sequence 0 for a
  // base record.
  FileReference base;
  // Every FILE_NAME but DOS-only ones, in record order. A name holding NUL
  // or '/' (no path could spell it) counts as a malformed attribute.
  std::vector<RecordName> names;
  // The unnamed DATA stream's first extent, when this record holds it.
  bool has_data = false;
  StreamSizes data;
  // Named DATA streams (alternate data streams) whose first extent this
  // record holds: how many and their total sizes.
  std::uint32_t streams = 0;
  StreamSizes stream_total;
  // The REPARSE_POINT attribute's tag, when the record has one. A reparse
  // point kept in clusters takes the tag its FILE_NAME carries (0 if none).
  bool has_reparse = false;
  std::uint32_t reparse_tag = 0;
  // Attributes passed over because they were malformed (the rest stand).
  std::uint32_t bad_attributes = 0;

  void clear() {
    sequence = 0;
    in_use = directory = has_data = has_reparse = false;
    base = {};
    names.clear();
    data = stream_total = {};
    streams = 0;
    reparse_tag = 0;
    bad_attributes = 0;
  }
};

enum class DigestStatus : std::uint8_t {
  ok,          // `out` holds the record (in_use may still be false)
  bad_header,  // the header's offsets or sizes cannot be right: skip the record
};

// Reads a record whose fixups have been applied. `out` is cleared first;
// its vectors keep their capacity, so one digest reused for every record
// allocates almost never.
DigestStatus digest_record(std::span<const std::byte> record, RecordDigest& out);

// The mapping pairs of the unnamed DATA attribute's extent in this record
// (for the MFT's own record and its extensions), with that extent's lowest
// VCN; empty when the record holds none or it is resident. Same checks as
// digest_record.
struct DataExtent {
  std::uint64_t lowest_vcn = 0;
  std::uint64_t data_size = 0;  // meaningful for the first extent only
  std::span<const std::byte> pairs;
};
std::vector<DataExtent> unnamed_data_extents(std::span<const std::byte> record);

// The records an ATTRIBUTE_LIST (resident value) names for the unnamed DATA
// attribute's extents, in list order; used only to find the MFT's own
// extents. The base record itself is among them (it holds the first
// extent), and a damaged list may name a record more than once. Stops at
// the first malformed entry.
std::vector<FileReference> data_extent_records(std::span<const std::byte> attribute_list);
// The resident ATTRIBUTE_LIST value of a record, empty when it has none or
// the list is non-resident.
std::span<const std::byte> resident_attribute_list(std::span<const std::byte> record);
// The ATTRIBUTE_LIST of a record when it is kept in clusters (ntfs-3g keeps
// the MFT's own list there once the MFT has extents in other records): its
// mapping pairs and length (`data_size`), for the caller to read and give to
// data_extent_records; nullopt when the record has no list or keeps it
// resident. The length is the record's word only: bound it before reading.
std::optional<DataExtent> non_resident_attribute_list(std::span<const std::byte> record);

}  // namespace quillmoor::ntfs

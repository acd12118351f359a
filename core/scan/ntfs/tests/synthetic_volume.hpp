#pragma once
// NTFS volumes laid out byte by byte in memory, for the reader's tests, the
// damaged-volume cases and the fuzz target's seeds. The layout follows what
// mkntfs writes (a boot sector and its backup in the last sector, records
// 0-15 as the file system's own files, $Extend's children at 24-26, records
// 16-23 formatted but free, update-sequence arrays on every record), so a
// reader that accepts these accepts a fresh volume. Folders' indexes list
// their entries (in the index root, or in index blocks below it when they
// do not fit), so ntfs-3g mounts a built volume and lists what it holds.
//
// A test adds folders, files, names, streams and extension records, builds
// the bytes, and then may damage them at known places (record_offset,
// attribute, edit_record). Misuse of the builder (a record that overflows,
// an unknown record) aborts with a message: it is a fault of the test.
//
// Threads: none; a builder belongs to the thread that uses it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scan/ntfs/data_runs.hpp"
#include "core/scan/ntfs/mft_record.hpp"

namespace quillmoor::ntfs::testing {

// Attribute types.
inline constexpr std::uint32_t STANDARD_INFORMATION = 0x10;
inline constexpr std::uint32_t ATTRIBUTE_LIST = 0x20;
inline constexpr std::uint32_t FILE_NAME = 0x30;
inline constexpr std::uint32_t VOLUME_NAME = 0x60;
inline constexpr std::uint32_t VOLUME_INFORMATION = 0x70;
inline constexpr std::uint32_t DATA = 0x80;
inline constexpr std::uint32_t INDEX_ROOT = 0x90;
inline constexpr std::uint32_t INDEX_ALLOCATION = 0xA0;
inline constexpr std::uint32_t BITMAP = 0xB0;
inline constexpr std::uint32_t REPARSE_POINT = 0xC0;

// Reparse tags the tests need.
inline constexpr std::uint32_t TAG_SYMLINK = 0xA000000C;      // a name surrogate
inline constexpr std::uint32_t TAG_MOUNT_POINT = 0xA0000003;  // a junction: a name surrogate
inline constexpr std::uint32_t TAG_DEDUP = 0x80000013;        // not a name surrogate

// How a stream's bytes are kept.
enum class StreamForm : std::uint8_t {
  resident,    // in the record: no clusters, `on_disk` ignored
  plain,       // non-resident, `on_disk` bytes (rounded up to clusters) allocated
  sparse,      // non-resident, sparse flag: `on_disk` is the compressed-size field
  compressed,  // non-resident, compressed flag: `on_disk` is the compressed-size field
};

struct Stream {
  std::uint64_t size = 0;     // the stream's length
  std::uint64_t on_disk = 0;  // see StreamForm
  StreamForm form = StreamForm::resident;
};
// The usual forms: a small resident stream, or a non-resident one whose
// clusters hold `size` (or `on_disk`, when larger) rounded up to whole
// clusters of the volume being built. Every plain cluster is in the image:
// use a sparse stream for a huge file.
inline Stream resident(std::uint64_t size) { return {size, 0, StreamForm::resident}; }
inline Stream plain(std::uint64_t size, std::uint64_t on_disk = 0) { return {size, on_disk, StreamForm::plain}; }

struct SyntheticOptions {
  std::uint32_t bytes_per_sector = 512;
  std::uint32_t bytes_per_cluster = 4096;
  std::uint32_t bytes_per_record = 1024;
  std::uint64_t serial = 0x713857FB51F5826Aull;
  // The MFT's data in this many runs, apart on the volume (a fragmented MFT).
  std::uint32_t mft_fragments = 1;
  // When > 0, record 0 holds only the first run's extent and an attribute
  // list; the other runs' extents lie in this many extension records of
  // $MFT (records 15, 14, ... down to 12, as records 12-15 are reserved).
  std::uint32_t mft_extension_records = 0;
  // Free records after the last one used.
  std::uint64_t spare_records = 8;
  // Writes the upper-case table (record 10's data: ASCII, Latin-1, Greek
  // and Cyrillic letters; others map to themselves). Without it $UpCase has
  // an empty data stream.
  bool upcase = true;
};

// Where an attribute lies inside its record (offsets from the record's start).
struct AttributePlace {
  std::size_t header = 0;  // the attribute's header
  std::size_t length = 0;  // its record length
  std::size_t body = 0;    // a resident attribute's value, or a non-resident one's mapping pairs
};

class SyntheticVolume {
 public:
  explicit SyntheticVolume(SyntheticOptions options = {});

  // Adding entries. `parent` is a record number; the name's parent reference
  // takes the parent's current sequence number. Each returns the new record.
  std::uint64_t add_folder(std::uint64_t parent, std::u16string_view name);
  std::uint64_t add_file(std::uint64_t parent, std::u16string_view name, Stream data = resident(0));
  // Another FILE_NAME on `record` (a hard link, a DOS or Win32 name), in
  // the record `in_record` (default: `record` itself; an extension record of
  // it to place the name there). `parent` is a full reference, so a test can
  // name a stale sequence: ref(parent) gives the current one.
  void add_name(std::uint64_t record, FileReference parent, std::u16string_view name,
                NameSpace name_space = NameSpace::posix, std::uint64_t in_record = ~std::uint64_t{0});
  // A named DATA stream (an alternate data stream) on `record` (or in its
  // extension `in_record`).
  void add_stream(std::uint64_t record, std::u16string_view name, Stream data,
                  std::uint64_t in_record = ~std::uint64_t{0});
  // The unnamed DATA stream of a file with none yet, placed in `in_record`
  // (an extension) when given.
  void set_data(std::uint64_t record, Stream data, std::uint64_t in_record = ~std::uint64_t{0});
  // A later extent of the unnamed DATA stream (lowest VCN > 0), as a big
  // fragmented file keeps in an extension record: sizes 0, one run of
  // `clusters` clusters.
  void add_data_extent(std::uint64_t in_record, std::uint64_t lowest_vcn, std::uint64_t clusters);
  void set_reparse(std::uint64_t record, std::uint32_t tag);
  // An extension record of `base`: attributes may then be placed in it, and
  // the base gets an attribute list naming them.
  std::uint64_t add_extension(std::uint64_t base);
  // The record's sequence number (default 1 for records the test adds);
  // names added afterwards that point at it take the new value.
  void set_sequence(std::uint64_t record, std::uint16_t sequence);
  // Marks the record free (as deleting leaves it: names and data kept).
  void remove(std::uint64_t record);
  // A record number's current reference.
  FileReference ref(std::uint64_t record) const;

  // The volume's bytes. The builder may be changed and built again.
  std::vector<std::byte> build();

  // After build(): the geometry written, where each record lies in the
  // image, and where its attributes lie in it.
  std::uint32_t bytes_per_sector() const { return options_.bytes_per_sector; }
  std::uint32_t bytes_per_cluster() const { return options_.bytes_per_cluster; }
  std::uint32_t bytes_per_record() const { return options_.bytes_per_record; }
  std::uint64_t record_count() const { return record_count_; }
  std::uint64_t record_offset(std::uint64_t record) const;
  // The `nth` attribute of `type` in the record (0 = first); aborts when
  // there is none.
  AttributePlace attribute(std::uint64_t record, std::uint32_t type, std::size_t nth = 0) const;
  // Lets `edit` change a record's bytes as the file system sees them (the
  // fixups undone), then writes the update-sequence array again, so the
  // record still passes its fixups: a damage that only the record's
  // content shows.
  void edit_record(std::vector<std::byte>& image, std::uint64_t record,
                   const std::function<void(std::span<std::byte>)>& edit) const;

  // What the builder keeps per record until it lays the volume out.
  struct Attribute {
    std::uint32_t type = 0;
    std::u16string name;
    bool resident = true;
    std::vector<std::byte> value;  // a resident attribute's value
    bool indexed = false;          // a resident FILE_NAME is indexed
    // A non-resident attribute's extent: its VCNs, sizes (the first extent
    // only), flags, and the clusters the layout gives it (the rest of the
    // extent is one sparse run), unless `runs` is fixed already.
    std::uint64_t lowest_vcn = 0;
    std::uint64_t vcn_count = 0;
    std::uint64_t allocated = 0;
    std::uint64_t size = 0;
    std::uint64_t initialized = 0;
    std::uint64_t compressed_size = 0;
    std::uint16_t flags = 0;
    std::uint8_t compression_unit = 0;
    std::uint64_t real_clusters = 0;
    std::vector<DataRun> runs;
    bool runs_fixed = false;
    std::vector<std::byte> content;  // written to the clusters the layout gives it
  };
  struct Record {
    bool formatted = false;  // false: the record's bytes stay zero
    bool in_use = false;
    std::uint16_t flags = 0;  // beyond in_use: 2 a folder, 4 and 8 index views
    std::uint16_t sequence = 1;
    FileReference base;
    std::vector<Attribute> attributes;
  };

 private:
  Record& record_at(std::uint64_t record);
  std::uint64_t new_record();
  void place(std::uint64_t record, std::uint64_t in_record, Attribute attribute);

  SyntheticOptions options_;
  std::vector<Record> records_;
  // Layout of the last build.
  std::uint64_t record_count_ = 0;
  std::vector<std::uint64_t> record_offsets_;
  std::vector<std::vector<std::pair<std::uint32_t, AttributePlace>>> places_;
};

// Little-endian stores and loads into a byte buffer (no bounds beyond the
// span's own checks in debug builds), for tests that damage volumes.
void put_le(std::span<std::byte> bytes, std::size_t offset, std::uint64_t value, std::size_t width);
std::uint64_t get_le(std::span<const std::byte> bytes, std::size_t offset, std::size_t width);

}  // namespace quillmoor::ntfs::testing

#pragma once
// Builds a scan tree from MFT records as they are read, in record order,
// and places every name once the whole MFT has been seen (a parent may
// come after its children).
//
// What stays between the read and the placement is kept small, since a
// volume holds millions of records: per record four bytes of state; per name the node the tree will hold (its name
// already in the tree's arena) and the number of the record it names, in
// one bucket per parent.
// Extension records, stale parents and alternate streams are rare and sit
// in side lists.
//
// Threads: one builder belongs to one scan and is used from one thread at
// a time; during the read, the MFT reader's two workers take turns with it,
// each turn handed over under the reader's lock.
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/command_error.hpp"
#include "core/scan/node_arena.hpp"
#include "core/scan/ntfs/mft_record.hpp"
#include "core/scan/ntfs/name_bucket.hpp"
#include "core/scan/ntfs/ntfs_scan.hpp"
#include "core/scan/ntfs/upcase_table.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor::ntfs {

class TreeBuilder {
 public:
  // `records`: how many the MFT holds (numbers at or above are never
  // named); `serial`: the volume's serial, which stands in for a device
  // number in hard-link records.
  TreeBuilder(std::uint64_t records, std::uint64_t serial);

  // One record's digest (DigestStatus::ok). `attribute_list`: the record
  // has an ATTRIBUTE_LIST, so extension records may add to it.
  void add(std::uint64_t record, const RecordDigest& digest, bool attribute_list = false);
  // Records below `records` have been read (some may not have been added).
  void read_through(std::uint64_t records);
  // A record that could not be trusted.
  void add_bad() { ++stats_.bad_records; }
  void count_read(std::uint64_t records) { stats_.records += records; }

  // Places every name and makes the tree for the folder at `root` (a path
  // inside the volume). `upcase` is asked for the volume's upper-case table
  // only when a component matches no name exactly; it may give null.
  // "NOT_FOUND" when `root` is no folder; "NOT_NTFS ..." when the volume's
  // root folder is unusable. The builder is spent afterwards.
  Fallible<VolumeScan> finish(std::string_view root, const std::function<const UpcaseTable*()>& upcase);

 private:
  // A name kept with its record's number: a file's that may need it when
  // placed, or any name whose parent's sequence differs from the one its
  // parent's bucket was opened with, or that came from an extension record.
  struct Stray {
    ScanNode node;
    std::uint32_t owner = 0;
    std::uint32_t parent = 0;
    std::uint16_t parent_sequence = 0;
  };
  // What an extension record adds to its base.
  struct Extension {
    std::uint32_t base = 0;
    std::uint16_t base_sequence = 0;
    bool has_data = false;
    StreamSizes data;
    std::uint32_t streams = 0;
    StreamSizes stream_total;
    bool surrogate = false;        // a name-surrogate reparse tag
    std::uint32_t first_name = 0;  // its names in extension_names_
    std::uint32_t names = 0;
  };
  struct Streams {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t disk = 0;
  };

  struct KeptOrder {
    bool operator()(const Stray& a, std::uint32_t parent) const { return a.parent < parent; }
    bool operator()(std::uint32_t parent, const Stray& b) const { return parent < b.parent; }
  };
  std::span<Stray> kept_under(std::uint32_t parent);
  std::string_view store_name(std::span<const std::byte> utf16);
  void add_name(std::uint32_t owner, const RecordName& name, ScanNode node, bool keep_owner);
  NameBucket* bucket(std::uint32_t parent);
  NameBucket& open_bucket(std::uint32_t parent, std::uint16_t parent_sequence);
  void merge_extensions();
  void open_strays();
  void choose_folder_names();
  Fallible<std::uint32_t> find_root(std::string_view root, const std::function<const UpcaseTable*()>& upcase);
  std::uint32_t find_child(std::uint32_t folder, std::string_view name, const UpcaseTable* upcase);
  bool usable_folder(std::uint32_t record) const;
  void hide_extend();

  std::uint64_t records_;
  std::uint64_t serial_;
  std::vector<std::uint32_t> state_;  // per record: sequence and flags
  std::vector<NameBucket> buckets_;
  // Which bucket holds a parent's names; the last one asked for is kept
  // apart, since a folder's files mostly follow one another in the MFT.
  std::unordered_map<std::uint32_t, std::uint32_t> bucket_of_;
  std::uint32_t last_parent_ = 0xFFFF'FFFFu;
  std::uint32_t last_bucket_ = 0;
  std::vector<Stray> strays_;
  std::vector<Stray> kept_;  // files placed with their record's number, sorted by parent at the end
  std::vector<Extension> extensions_;
  std::vector<Stray> extension_names_;
  std::unordered_map<std::uint32_t, Streams> streams_;
  // The own sizes of files whose every name sits in an extension record.
  struct OwnSizes {
    std::uint64_t size = 0;
    std::uint64_t disk = 0;
  };
  std::unordered_map<std::uint32_t, OwnSizes> nameless_sizes_;
  NodeArena arena_;
  std::string scratch_;
  bool folders_with_names_ = false;
  ScanStats stats_;
};

}  // namespace quillmoor::ntfs

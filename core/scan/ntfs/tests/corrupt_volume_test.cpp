// Damaged and hostile volumes: every damage is either refused as not NTFS
// (the boot sector, the MFT's own record or its runs cannot be trusted) or
// read with the damaged records skipped and counted, never followed; and
// whatever the volume claims, the scan stays within the volume's real size
// and a small memory budget.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error_codes.hpp"
#include "core/scan/ntfs/ntfs_scan.hpp"
#include "core/scan/ntfs/tests/allocation_budget.hpp"
#include "core/scan/ntfs/tests/synthetic_volume.hpp"

namespace quillmoor::ntfs::testing {
namespace {

// Root: Docs/{a, b}, Other/{c}; more entries per case in `extra`.
struct Base {
  // These are record numbers as the volume's add calls return them. The damage functions use them
  // to find the record to edit.
  std::uint64_t docs = 0, a = 0, b = 0, other = 0, c = 0;
  // Slots for records a case adds itself: its `add` fills them before the image is built, and its
  // `damage` reads them afterwards.
  std::uint64_t extra[3] = {};
};

// The two kinds of file matter to the cases: `a` keeps its data inside its record, so its value
// offset can be damaged, while `b` has mapping pairs to damage.
Base add_base(SyntheticVolume& volume) {
  Base base;
  base.docs = volume.add_folder(ROOT_RECORD, u"Docs");
  base.a = volume.add_file(base.docs, u"a", resident(10));
  base.b = volume.add_file(base.docs, u"b", plain(5000));
  base.other = volume.add_folder(ROOT_RECORD, u"Other");
  base.c = volume.add_file(base.other, u"c", resident(20));
  return base;
}

// An error fails a case marked `read`, and a tree fails one marked `refused`. `either` accepts
// both, but a tree must still pass the bounds and soundness checks.
enum class Outcome {
  refused,  // NOT_NTFS
  read,     // a tree
  either,   // refused or read: the damage leaves no one right answer, only bounds
};

using Image = std::vector<std::byte>;
using Adder = std::function<void(SyntheticVolume&, Base&)>;
using Damager = std::function<void(const SyntheticVolume&, const Base&, Image&, ScanOptions&)>;

// One damaged volume and what the scan must make of it. `add` changes the volume before it is
// built; `damage` edits the built image or the scan options, and null leaves both alone. The cases
// name their fields with designated initializers, so those must stay in the order declared here.
struct Case {
  // This also becomes the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* what;
  Outcome outcome = Outcome::read;
  Damager damage;
  Adder add = nullptr;
  SyntheticOptions layout = {};
  // When read:
  std::optional<std::uint64_t> bad_records = std::nullopt;
  // As with `bad_records`, nullopt means the count is not checked, while 0 demands that it is
  // zero.
  std::optional<std::uint64_t> unlinked_names = std::nullopt;
  // The two counters are added together, so a case need not say whether the reader drops the whole
  // record or just the attribute.
  bool bad_something = false;  // at least one bad record or attribute
  std::vector<std::string> present = {};
  std::vector<std::string> absent = {};
};

// Damage helpers. `raw` writes the image as it lies (fixups untouched, so a
// write at a stretch's end breaks them); `field` edits what the file system
// sees and keeps the fixups right.
void raw(const SyntheticVolume& volume, Image& image, std::uint64_t record, std::size_t offset, std::uint64_t value,
         std::size_t width) {
  // The header fields that place and size the update sequence are damaged through this function
  // too, as they describe the fixups themselves.
  put_le(image, volume.record_offset(record) + offset, value, width);
}
void field(const SyntheticVolume& volume, Image& image, std::uint64_t record, std::size_t offset, std::uint64_t value,
           std::size_t width) {
  volume.edit_record(image, record, [&](std::span<std::byte> bytes) { put_le(bytes, offset, value, width); });
}
// The record number fills the low 48 bits and the sequence the top 16, so {3, 3} becomes
// 0x0003'0000'0000'0003. The sequence is widened before the shift so that its bits are not lost.
// The record number is not masked: one wider than 48 bits would run into the sequence.
std::uint64_t reference(FileReference ref) { return ref.record | std::uint64_t{ref.sequence} << 48; }
// The FILE_NAME's parent reference of a record's first name.
void set_parent(const SyntheticVolume& volume, Image& image, std::uint64_t record, std::uint64_t raw_parent) {
  field(volume, image, record, volume.attribute(record, FILE_NAME).body, raw_parent, 8);
}
// Record 0's DATA mapping pairs, replaced (they must fit where the old ones were).
void set_mft_pairs(const SyntheticVolume& volume, Image& image, std::vector<std::uint8_t> pairs) {
  // The attribute keeps its length, and old bytes after a shorter array stay where they are, so
  // `pairs` must end with its own zero byte.
  const AttributePlace data = volume.attribute(MFT_RECORD, DATA);
  // A failed ASSERT returns from this helper only. The case is then marked as failed, but it goes
  // on with the MFT's runs unchanged.
  ASSERT_LE(data.body + pairs.size(), data.header + data.length);
  volume.edit_record(image, MFT_RECORD, [&](std::span<std::byte> bytes) {
    for (std::size_t i = 0; i < pairs.size(); ++i) bytes[data.body + i] = std::byte{pairs[i]};
  });
}
// Each ATTRIBUTE_LIST entry of record 0 for a later extent of its DATA.
void for_each_mft_list_entry(const SyntheticVolume& volume, Image& image,
                             const std::function<void(std::span<std::byte>, std::size_t)>& edit) {
  const AttributePlace list = volume.attribute(MFT_RECORD, ATTRIBUTE_LIST);
  volume.edit_record(image, MFT_RECORD, [&](std::span<std::byte> bytes) {
    // The list is taken to be resident: the four bytes at 0x10 of its header are then the length
    // of its value.
    const std::size_t end = list.body + get_le(bytes, list.header + 0x10, 4);
    // 0x1A is the size of an entry's fixed part, so the fields read here and the reference at 0x10
    // that the edits write stay inside the list.
    for (std::size_t at = list.body; at + 0x1A <= end;) {
      // The length is read before the edit because one case sets it to 0. Read afterwards, that 0
      // would end the loop at the first edited entry and leave the later ones whole.
      const std::size_t length = get_le(bytes, at + 4, 2);
      // Offset 8 holds the extent's first VCN. The extent that starts at VCN 0 is passed over, so
      // the start of the MFT can still be found.
      if (get_le(bytes, at, 4) == DATA && get_le(bytes, at + 8, 8) != 0) edit(bytes, at);
      if (length == 0) break;
      at += length;
    }
  });
}

// With the MFT's extents spread over extension records, record 0 carries an attribute list, which
// the list cases need in order to have something to damage.
const SyntheticOptions FRAGMENTED{.mft_fragments = 4, .mft_extension_records = 2, .spare_records = 40};

const Case CASES[] = {
    // The boot sector.
    {.what = "other_file_system",
     .outcome = Outcome::refused,
     .damage = [](auto&, auto&, Image& image, auto&) { std::memcpy(image.data() + 3, "EXFAT   ", 8); }},
    {.what = "sector_size_zero",
     .outcome = Outcome::refused,
     .damage = [](auto&, auto&, Image& image, auto&) { put_le(image, 0x0B, 0, 2); }},
    {.what = "cluster_of_4_billion_sectors",
     .outcome = Outcome::refused,
     .damage = [](auto&, auto&, Image& image, auto&) { put_le(image, 0x0D, 0xE0, 1); }},
    {.what = "record_size_not_a_power_of_two",
     .outcome = Outcome::refused,
     .damage = [](auto&, auto&, Image& image, auto&) { put_le(image, 0x40, 3, 1); }},
    {.what = "mft_past_the_volume",
     .outcome = Outcome::refused,
     .damage = [](auto&, auto&, Image& image, auto&) { put_le(image, 0x30, image.size(), 8); }},
    {.what = "more_sectors_than_the_image",
     .outcome = Outcome::refused,
     .damage = [](auto&, auto&, Image& image, auto&) { put_le(image, 0x28, std::uint64_t{1} << 62, 8); }},
    // Truncated images.
    {.what = "empty_image",
     .outcome = Outcome::refused,
     .damage = [](auto&, auto&, Image& image, auto&) { image.clear(); }},
    {.what = "boot_sector_only",
     .outcome = Outcome::refused,
     .damage = [](auto&, auto&, Image& image, auto&) { image.resize(512); }},
    {.what = "cut_inside_the_mft",
     .outcome = Outcome::refused,
     .damage = [](const SyntheticVolume& volume, auto&, Image& image,
                  auto&) { image.resize(volume.record_offset(10)); }},
    {.what = "cut_inside_the_mft_with_a_boot_sector_that_agrees",
     .outcome = Outcome::refused,
     .damage =
         [](const SyntheticVolume& volume, auto&, Image& image, auto&) {
           // The MFT's later runs now lie past the volume's end.
           image.resize(volume.record_offset(volume.record_count() - 1));
           // The sector count is brought down to the shortened image. Otherwise the volume would
           // claim more sectors than the image has, which is a separate case above, and this one
           // would not reach the runs. The count is one less than the image's sectors because NTFS
           // leaves the last one, with the boot sector's copy, out of it.
           put_le(image, 0x28, image.size() / 512 - 1, 8);
         },
     .layout = FRAGMENTED},
    // The MFT's own record and its runs.
    {.what = "mft_record_fixup_broken",
     .outcome = Outcome::refused,
     .damage = [](const SyntheticVolume& volume, auto&, Image& image,
                  auto&) { raw(volume, image, MFT_RECORD, 510, 0x1234, 2); }},
    {.what = "mft_record_free",
     .outcome = Outcome::refused,
     .damage = [](const SyntheticVolume& volume, auto&, Image& image,
                  auto&) { field(volume, image, MFT_RECORD, 0x16, 0, 2); }},
    {.what = "mft_record_without_data",
     .outcome = Outcome::refused,
     .damage = [](const SyntheticVolume& volume, auto&, Image& image,
                  auto&) { field(volume, image, MFT_RECORD, volume.attribute(MFT_RECORD, DATA).header, 0x81, 4); }},
    {.what = "mft_run_past_the_volume",
     .outcome = Outcome::refused,
     .damage =
         [](const SyntheticVolume& volume, auto&, Image& image, auto&) {
           // 0x41 announces one length byte and four offset bytes: 4 clusters at cluster
           // 0x7FFFFFFF. The top bit is clear, so the offset is positive and the run lies far past
           // the end rather than before cluster 0.
           set_mft_pairs(volume, image, {0x41, 0x04, 0xFF, 0xFF, 0xFF, 0x7F, 0x00});
         }},
    {.what = "mft_run_header_of_30_bytes",
     .outcome = Outcome::refused,
     .damage =
         [](const SyntheticVolume& volume, auto&, Image& image, auto&) {
           // Both halves of 0xFF are 15, so the header asks for 15 length bytes and 15 offset
           // bytes, where a 64-bit number has room for 8.
           set_mft_pairs(volume, image, {0xFF, 0x01, 0x00});
         }},
    {.what = "more_mft_runs_than_allowed",
     .outcome = Outcome::refused,
     .damage = [](auto&, auto&, auto&, ScanOptions& options) { options.max_mft_runs = 2; },
     .layout = {.mft_fragments = 5}},
    {.what = "mft_claims_a_billion_billion_records",
     .outcome = Outcome::read,
     .damage =
         [](const SyntheticVolume& volume, auto&, Image& image, auto&) {
           const std::size_t header = volume.attribute(MFT_RECORD, DATA).header;
           // These are the allocated, real and initialized sizes of the stream. All three are
           // raised so that none of them holds the claim back. The runs stay as they were, so they
           // alone limit how many records there are to read.
           for (std::size_t offset : {0x28, 0x30, 0x38}) {
             field(volume, image, MFT_RECORD, header + offset, std::uint64_t{1} << 60, 8);
           }
         },
     .present = {"Docs/a", "Other/c"}},
    {.what = "mft_run_to_the_volume_end",
     .outcome = Outcome::read,
     .damage =
         [](const SyntheticVolume& volume, auto&, Image& image, auto&) {
           // From the MFT's start to the volume's end: data read as records.
           const std::uint64_t first = volume.record_offset(0) / volume.bytes_per_cluster();
           // The run stops one cluster before the image's end. With 1000 clusters and the MFT at
           // cluster 4, the length is 995 and the run covers clusters 4 to 998.
           const std::uint64_t length = image.size() / volume.bytes_per_cluster() - 1 - first;
           const std::size_t header = volume.attribute(MFT_RECORD, DATA).header;
           // The sizes must grow with the run, or the stream would still end where the old MFT did
           // and the added clusters would not be read as records.
           for (std::size_t offset : {0x28, 0x30, 0x38}) {
             field(volume, image, MFT_RECORD, header + offset, std::uint64_t{1} << 40, 8);
           }
           // 0x12 announces two length bytes, low byte first, and one offset byte. The length must
           // therefore be below 65536 and the MFT's first cluster below 128, since an offset byte
           // with its top bit set counts as negative. The casts would drop higher bits without a
           // word, so a change of layout that moves the MFT further in needs a wider header.
           set_mft_pairs(volume, image,
                         {0x12, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                          static_cast<std::uint8_t>(first), 0x00});
         },
     .present = {"Docs/a", "Other/c"}},
    {.what = "fewer_records_allowed_than_the_mft_holds",
     .outcome = Outcome::read,
     .damage = [](auto&, auto&, auto&, ScanOptions& options) { options.max_records = 20; },
     .absent = {"Docs"}},
    // The MFT's attribute list, when its extents lie in extension records.
    {.what = "mft_list_names_record_0_again",
     .outcome = Outcome::either,
     .damage =
         [](const SyntheticVolume& volume, auto&, Image& image, auto&) {
           // Offset 0x10 of an entry names the record that holds the extent. Pointing it at record
           // 0 leads the reader back to the record whose list it is working through.
           for_each_mft_list_entry(volume, image, [](auto bytes, std::size_t at) {
             put_le(bytes, at + 0x10, reference({MFT_RECORD, 1}), 8);
           });
         },
     .layout = FRAGMENTED},
    {.what = "mft_list_names_a_record_past_the_mft",
     .outcome = Outcome::either,
     .damage =
         [](const SyntheticVolume& volume, auto&, Image& image, auto&) {
           // This is the largest number a reference's 48 bits can hold, so the reader has to check
           // it against the MFT before it computes a position from it.
           for_each_mft_list_entry(volume, image, [](auto bytes, std::size_t at) {
             put_le(bytes, at + 0x10, reference({0xFFFF'FFFF'FFFF, 1}), 8);
           });
         },
     .layout = FRAGMENTED},
    {.what = "mft_list_entry_of_length_0",
     .outcome = Outcome::either,
     .damage =
         [](const SyntheticVolume& volume, auto&, Image& image, auto&) {
           // A reader that steps by the entry's own length would stay on this entry for ever.
           for_each_mft_list_entry(volume, image, [](auto bytes, std::size_t at) { put_le(bytes, at + 4, 0, 2); });
         },
     .layout = FRAGMENTED},
    {.what = "mft_extension_of_another_base",
     .outcome = Outcome::either,
     .damage =
         [](const SyntheticVolume& volume, auto&, Image& image, auto&) {
           // Offset 0x20 is the base record an extension says it belongs to. Record 15 now names
           // record 3 with sequence 3, so it no longer answers to record 0.
           field(volume, image, 15, 0x20, reference({3, 3}), 8);
         },
     .layout = FRAGMENTED},
    // Records of files: skipped and counted.
    {.what = "fixup_broken",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { raw(volume, image, base.a, 1022, 0x1234, 2); },
     .bad_records = 1,
     .unlinked_names = 0,
     .present = {"Docs/b", "Other/c"},
     .absent = {"Docs/a"}},
    {.what = "not_a_file_record",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { std::memcpy(image.data() + volume.record_offset(base.a), "BAAD", 4); },
     .bad_records = 1,
     .absent = {"Docs/a"}},
    {.what = "update_sequence_of_65535_entries",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { raw(volume, image, base.a, 0x06, 0xFFFF, 2); },
     .bad_records = 1,
     .absent = {"Docs/a"}},
    {.what = "update_sequence_past_the_record",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { raw(volume, image, base.a, 0x04, 0x3FF, 2); },
     .bad_records = 1,
     .absent = {"Docs/a"}},
    {.what = "first_attribute_past_the_record",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { field(volume, image, base.a, 0x14, 0xFFF8, 2); },
     .bad_records = 1,
     .absent = {"Docs/a"}},
    {.what = "used_size_past_the_record",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { field(volume, image, base.a, 0x18, 0x100000, 4); },
     .bad_records = 1,
     .absent = {"Docs/a"}},
    {.what = "attribute_of_length_0",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { field(volume, image, base.a, volume.attribute(base.a, FILE_NAME).header + 4, 0, 4); },
     .bad_something = true,
     .present = {"Docs/b"},
     .absent = {"Docs/a"}},
    {.what = "attribute_longer_than_the_record",
     .damage =
         [](const SyntheticVolume& volume, const Base& base, Image& image, auto&) {
           // The length is a multiple of 8, so it cannot be turned down for its alignment; only
           // the check against the record's end can catch it.
           field(volume, image, base.a, volume.attribute(base.a, FILE_NAME).header + 4, 0x7FFF'FFF8, 4);
         },
     .bad_something = true,
     .absent = {"Docs/a"}},
    {.what = "name_longer_than_its_attribute",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { field(volume, image, base.a, volume.attribute(base.a, FILE_NAME).body + 0x40, 255, 1); },
     .bad_something = true,
     .absent = {"Docs/a"}},
    {.what = "resident_value_past_the_record",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { field(volume, image, base.a, volume.attribute(base.a, DATA).header + 0x14, 0xFFF0, 2); },
     .bad_something = true,
     .present = {"Docs/b"}},
    {.what = "mapping_pairs_past_the_record",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { field(volume, image, base.b, volume.attribute(base.b, DATA).header + 0x20, 0xFFF0, 2); },
     .present = {"Docs/a", "Other/c"}},
    // Parents.
    {.what = "stale_parent",
     .damage =
         [](const SyntheticVolume& volume, const Base& base, Image& image, auto&) {
           // The record number is right and the sequence is not, as when a folder was deleted and
           // its record used again. The record of `c` is itself sound, so it counts as an unlinked
           // name and not as a bad record.
           set_parent(volume, image, base.c, reference({base.other, 2}));
         },
     .bad_records = 0,
     .unlinked_names = 1,
     .present = {"Other"},
     .absent = {"Other/c"}},
    {.what = "parent_is_a_file",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { set_parent(volume, image, base.c, reference(volume.ref(base.a))); },
     .unlinked_names = 1,
     .absent = {"Other/c"}},
    {.what = "parent_past_the_mft",
     .damage =
         [](const SyntheticVolume& volume, const Base& base, Image& image, auto&) {
           // No record has this number, so a reader that looked the parent up by index without a
           // bounds check would read far outside its table.
           set_parent(volume, image, base.c, reference({0xFFFF'FFFF'FFFF, 1}));
         },
     .unlinked_names = 1,
     .absent = {"Other/c"}},
    {.what = "parent_free",
     .damage = nullptr,
     .add = [](SyntheticVolume& volume, Base& base) { volume.remove(base.other); },
     .unlinked_names = 1,
     .present = {"Docs/a"},
     .absent = {"Other"}},
    {.what = "own_parent",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { set_parent(volume, image, base.extra[0], reference(volume.ref(base.extra[0]))); },
     .add =
         [](SyntheticVolume& volume, Base& base) {
           // The folder is first made under the root, and the damage then makes it its own parent.
           // Neither Z nor the file in it can be reached from the root any more, which gives the
           // two unlinked names.
           base.extra[0] = volume.add_folder(ROOT_RECORD, u"Z");
           volume.add_file(base.extra[0], u"z", resident(1));
         },
     .unlinked_names = 2,
     .present = {"Docs/a"},
     .absent = {"Z"}},
    {.what = "parents_in_a_cycle",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { set_parent(volume, image, base.extra[0], reference(volume.ref(base.extra[1]))); },
     .add =
         [](SyntheticVolume& volume, Base& base) {
           // X holds Y and Y holds the file y. The damage then gives X the parent Y, so following
           // parents goes from X to Y and back without meeting the root. X, Y and y are the three
           // unlinked names.
           base.extra[0] = volume.add_folder(ROOT_RECORD, u"X");
           base.extra[1] = volume.add_folder(base.extra[0], u"Y");
           volume.add_file(base.extra[1], u"y", resident(1));
         },
     .unlinked_names = 3,
     .present = {"Docs/a"},
     .absent = {"X"}},
    {.what = "files_under_the_file_system_own",
     .damage = nullptr,
     .add =
         [](SyntheticVolume& volume, Base&) {
           // The parents are records of the file system itself, which must not show in the tree.
           // Their children have to vanish with them instead of turning up under the root.
           volume.add_file(EXTEND_RECORD, u"under-extend", resident(1));
           volume.add_file(MFT_RECORD, u"under-mft", resident(1));
         },
     .absent = {"under-extend", "under-mft", "$Extend", "$MFT"}},
    {.what = "root_fixup_broken",
     .outcome = Outcome::refused,
     .damage = [](const SyntheticVolume& volume, auto&, Image& image,
                  auto&) { raw(volume, image, ROOT_RECORD, 510, 0x1234, 2); }},
    {.what = "root_not_a_folder",
     .outcome = Outcome::either,
     .damage = [](const SyntheticVolume& volume, auto&, Image& image,
                  auto&) { field(volume, image, ROOT_RECORD, 0x16, 1, 2); }},
    // Extension records.
    {.what = "extension_of_a_stale_base",
     .damage =
         [](const SyntheticVolume& volume, const Base& base, Image& image, auto&) {
           // The base's record number still fits but its sequence does not, so the extension must
           // not be joined to `b`.
           field(volume, image, base.extra[0], 0x20, reference({base.b, 7}), 8);
         },
     .add =
         [](SyntheticVolume& volume, Base& base) {
           // The second name is stored in the extension record alone. If "b-too" appears, the
           // extension was joined to its base; "Docs/b" lies in the base record and does not
           // depend on it.
           base.extra[0] = volume.add_extension(base.b);
           volume.add_name(base.b, volume.ref(ROOT_RECORD), u"b-too", NameSpace::posix, base.extra[0]);
         },
     .present = {"Docs/b"},
     .absent = {"b-too"}},
    {.what = "extension_of_itself",
     .damage = [](const SyntheticVolume& volume, const Base& base, Image& image,
                  auto&) { field(volume, image, base.extra[0], 0x20, reference(volume.ref(base.extra[0])), 8); },
     .add =
         [](SyntheticVolume& volume, Base& base) {
           // The extension starts out as a proper part of `b`, and the damage then makes it name
           // itself as its base.
           base.extra[0] = volume.add_extension(base.b);
           volume.add_name(base.b, volume.ref(ROOT_RECORD), u"b-too", NameSpace::posix, base.extra[0]);
         },
     .absent = {"b-too"}},
    {.what = "extension_of_a_free_base",
     .damage = nullptr,
     .add =
         [](SyntheticVolume& volume, Base& base) {
           base.extra[0] = volume.add_extension(base.b);
           volume.add_name(base.b, volume.ref(ROOT_RECORD), u"b-too", NameSpace::posix, base.extra[0]);
           // This comes last because the extension and its name need the base while they are
           // added. The name in the extension must then go together with the freed base.
           volume.remove(base.b);
         },
     .absent = {"b-too", "Docs/b"}},
    // Names no file system would write: never a name that means another
    // place, or an empty one.
    {.what = "names_that_are_not_text",
     .damage = nullptr,
     .add =
         [](SyntheticVolume& volume, Base&) {
           // 0xD800 is half of a surrogate pair with no second half. The tree must keep it as the
           // three bytes ED A0 80 followed by x, so the name is neither lost nor replaced. The
           // array has no terminator, hence the explicit length below.
           const char16_t lone[] = {0xD800, u'x'};
           volume.add_file(ROOT_RECORD, std::u16string_view(lone, 2), resident(1));
         },
     .present = {"\xED\xA0\x80x"}},
    {.what = "names_with_separators_and_nul",
     .damage = nullptr,
     .add =
         [](SyntheticVolume& volume, Base&) {
           // Taken as it stands, this name would read as an entry b inside a folder a.
           volume.add_file(ROOT_RECORD, u"a/b", resident(1));
           // The length is given because a view made from the literal alone would stop at the NUL
           // and hold just "c".
           volume.add_file(ROOT_RECORD, std::u16string_view(u"c\0d", 3), resident(1));
           volume.add_file(ROOT_RECORD, u"", resident(1));
         },
     .present = {"Docs/a"}},
    {.what = "names_of_dot_and_dot_dot",
     .damage = nullptr,
     .add =
         [](SyntheticVolume& volume, Base& base) {
           // These go inside Docs, where "." would mean Docs again and ".." the root. No count is
           // set for them: the soundness check is what fails if either reaches the tree under that
           // name.
           volume.add_folder(base.docs, u".");
           volume.add_file(base.docs, u"..", resident(1));
         },
     .present = {"Docs/a"}},
};

class CorruptVolume : public ::testing::TestWithParam<Case> {};

// GoogleTest finds this by its argument type and prints the case's name on failure. Without it the
// message would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

// The entry at `path` ("Docs/a"), or null.
const ScanNode* find(const ScanNode& root, std::string_view path) {
  // For "Docs/a" the first turn looks for "Docs" and leaves "a", and the second finds "a" and
  // leaves nothing. An empty path gives the root, and of several children with the same name the
  // last one wins.
  const ScanNode* node = &root;
  while (!path.empty()) {
    const std::size_t cut = path.find('/');
    const std::string_view name = path.substr(0, cut);
    const ScanNode* next = nullptr;
    for (const ScanNode& child : node->children()) {
      if (child.name() == name) next = &child;
    }
    if (next == nullptr) return nullptr;
    node = next;
    // Without the test for npos, cut + 1 would wrap to 0 and the last part of the path would be
    // looked for again, below itself.
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  }
  return node;
}

// Totals hold, and every name is one a path can carry. Iterative: trees
// may be deep.
void expect_sound_tree(const ScanNode& root) {
  // Nodes wait here in place of a call stack. The pointers are into the tree, which must not
  // change during the walk.
  std::vector<const ScanNode*> pending{&root};
  while (!pending.empty()) {
    const ScanNode* node = pending.back();
    pending.pop_back();
    std::uint64_t size = 0;
    std::uint64_t disk = 0;
    for (const ScanNode& child : node->children()) {
      const std::string_view name = child.name();
      // Only names of children are checked, so the root may be called anything.
      EXPECT_FALSE(name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
                   name.find('\0') != std::string_view::npos)
          << "a name that means another place: \"" << name << "\"";
      // Damaged records can claim enormous sizes, so the sum stops at the largest value instead of
      // wrapping to a small one.
      size = saturating_add(size, child.size());
      disk = saturating_add(disk, child.disk_size());
      pending.push_back(&child);
    }
    // Each folder is compared with its direct children only. As every folder gets its turn, the
    // totals then hold through the whole tree, and an empty folder must come to 0. A file has no
    // children to add up, so its size is not compared.
    if (node->is_dir()) {
      EXPECT_EQ(node->size(), size) << node->name();
      EXPECT_EQ(node->disk_size(), disk) << node->name();
    }
  }
}

// The order matters: the case's own entries need the base tree, the image is built from both, and
// the damage comes last because it edits the built bytes.
TEST_P(CorruptVolume, IsRefusedOrReadWithinBounds) {
  const Case& c = GetParam();
  SyntheticVolume volume(c.layout);
  Base base = add_base(volume);
  if (c.add) c.add(volume, base);
  Image image = volume.build();
  ScanOptions options;
  if (c.damage) c.damage(volume, base, image, options);

  const std::unique_ptr<VolumeSource> source = memory_volume(image);
  ScanControl control;
  // The mark comes after the image and its source are made, so their memory does not count. The
  // limit below is 16 MiB plus four times the image: 20 MiB for an image of 1 MiB, and 16 MiB for
  // an empty one. The peak is read before the checks that follow, whose messages allocate too.
  mark_allocations();
  const Fallible<VolumeScan> result = scan_volume(*source, control, options);
  // Whatever the volume claims, a scan of it takes little more than the
  // bytes it has.
  EXPECT_LE(peak_allocation_since_mark(), (std::size_t{16} << 20) + 4 * image.size());

  if (const auto* error = std::get_if<CommandError>(&result)) {
    EXPECT_NE(c.outcome, Outcome::read) << error->text;
    EXPECT_TRUE(error->text.starts_with(std::string(error_code::NOT_NTFS) + " ")) << error->text;
    // The search starts at position 1 to pass over the code the text begins with, so it finds a
    // code that was put in front a second time on the way up.
    EXPECT_EQ(error->text.find(error_code::NOT_NTFS, 1), std::string::npos)
        << "one code, then the reason: " << error->text;
    return;
  }
  ASSERT_NE(c.outcome, Outcome::refused) << "read, not refused";
  const VolumeScan& scan = std::get<VolumeScan>(result);
  // However many records the MFT claims, no more can be counted than would fit in the image if it
  // held nothing else.
  EXPECT_LE(scan.stats.records, image.size() / volume.bytes_per_record());
  // This is what checks the case that lowers the limit to 20 records.
  EXPECT_LE(scan.stats.records, options.max_records);
  expect_sound_tree(scan.tree.root());
  if (c.bad_records) {
    EXPECT_EQ(scan.stats.bad_records, *c.bad_records);
  }
  if (c.unlinked_names) {
    EXPECT_EQ(scan.stats.unlinked_names, *c.unlinked_names);
  }
  if (c.bad_something) {
    // A reader that skipped the damage without counting it would pass the path checks, so the
    // count is asked for separately.
    EXPECT_GT(scan.stats.bad_records + scan.stats.bad_attributes, 0u);
  }
  for (const std::string& path : c.present) EXPECT_NE(find(scan.tree.root(), path), nullptr) << path;
  for (const std::string& path : c.absent) EXPECT_EQ(find(scan.tree.root(), path), nullptr) << path;
}

INSTANTIATE_TEST_SUITE_P(Damages, CorruptVolume, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& case_info) {
                           return std::string(case_info.param.what);
                         });

// A source that stops answering part-way through the MFT: the scan fails
// as a read failure, not as a volume that is not NTFS.
class FailingSource : public VolumeSource {
 public:
  // Reads that end at or before `fail_from` are answered, and those that reach past it fail. The
  // bytes are not copied, so the image must outlive the source.
  FailingSource(std::span<const std::byte> bytes, std::uint64_t fail_from) : bytes_(bytes), fail_from_(fail_from) {}
  MaybeError read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
    // The order of the tests keeps the arithmetic in range: the subtraction cannot wrap once the
    // offset is known to be within the bytes, and the last sum cannot overflow once the buffer is
    // known to fit.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset || offset + buffer.size() > fail_from_) {
      return CommandError{"Input/output error"};
    }
    std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return std::nullopt;
  }
  // The full size is still reported, so the volume does not look cut short and the failed read is
  // the only thing wrong.
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::span<const std::byte> bytes_;
  std::uint64_t fail_from_;
};

TEST(CorruptVolumeRead, SourceThatStopsAnsweringIsAReadFailure) {
  SyntheticVolume volume;
  add_base(volume);
  const Image image = volume.build();
  // The image itself is undamaged, so the scan has no ground to call it anything but NTFS.
  FailingSource source(image, volume.record_offset(20));
  ScanControl control;
  const Fallible<VolumeScan> result = scan_volume(source, control);
  ASSERT_TRUE(std::holds_alternative<CommandError>(result));
  EXPECT_TRUE(std::get<CommandError>(result).text.starts_with(std::string(error_code::READ_FAILED) + " "))
      << std::get<CommandError>(result).text;
}

// Nested folders far deeper than any stack of calls could follow.
TEST(CorruptVolumeRead, DeepNestingIsRead) {
  constexpr int DEPTH = 3000;
  SyntheticVolume volume;
  std::uint64_t folder = ROOT_RECORD;
  // Each new folder becomes the parent of the next, which makes a single chain with one child per
  // level.
  for (int i = 0; i < DEPTH; ++i) folder = volume.add_folder(folder, u"d");
  volume.add_file(folder, u"leaf", resident(7));
  const Image image = volume.build();
  const std::unique_ptr<VolumeSource> source = memory_volume(image);
  ScanControl control;
  const Fallible<VolumeScan> result = scan_volume(*source, control);
  // The message is evaluated only when the check fails, which is when the result does hold an
  // error; std::get would throw otherwise.
  ASSERT_TRUE(std::holds_alternative<VolumeScan>(result)) << std::get<CommandError>(result).text;
  const ScanNode* node = &std::get<VolumeScan>(result).tree.root();
  int depth = 0;
  while (!node->children().empty()) {
    node = &node->children()[0];
    ++depth;
  }
  // The walk passes 3000 folders and then the leaf, so a lost or doubled level changes the count.
  EXPECT_EQ(depth, DEPTH + 1);
  EXPECT_EQ(node->name(), "leaf");
  // The leaf's 7 bytes must be carried up through every folder of the chain to reach the root.
  EXPECT_EQ(std::get<VolumeScan>(result).tree.root().size(), 7u);
}

}  // namespace
}  // namespace quillmoor::ntfs::testing

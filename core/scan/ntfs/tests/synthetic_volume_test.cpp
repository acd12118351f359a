// The synthetic volumes other tests build on must be volumes the format
// layer reads as NTFS: their boot sector gives the geometry asked for, the
// MFT's runs (from record 0, and from its extension records when the MFT's
// extents lie there) lead to every record where the builder says it is, and
// each record reads back as what the test added.
#include "core/scan/ntfs/tests/synthetic_volume.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "core/scan/ntfs/data_runs.hpp"
#include "core/scan/ntfs/mft_record.hpp"
#include "core/scan/ntfs/ntfs_boot.hpp"

namespace quillmoor::ntfs::testing {
namespace {

// One run of the suite. `options` both builds the volume and supplies the values the checks
// compare against; `what` ends the test's name, so it may hold only letters, digits and
// underscores and must differ between layouts.
struct Layout {
  const char* what;
  SyntheticOptions options;
};

class SyntheticLayout : public ::testing::TestWithParam<Layout> {};

// A volume with one of each kind of entry the builder makes.
struct Busy {
  std::uint64_t docs, file, sparse, packed, symlink, big, extension, gone;
};
Busy add_busy_entries(SyntheticVolume& volume) {
  Busy busy{};
  busy.docs = volume.add_folder(ROOT_RECORD, u"Docs");
  busy.file = volume.add_file(busy.docs, u"a.txt", resident(100));
  volume.add_name(busy.file, volume.ref(ROOT_RECORD), u"link");
  volume.add_name(busy.file, volume.ref(busy.docs), u"A~1.TXT", NameSpace::dos);
  volume.add_stream(busy.file, u"ads", plain(5000));
  busy.sparse = volume.add_file(busy.docs, u"sparse", {std::uint64_t{1} << 40, 8192, StreamForm::sparse});
  busy.packed = volume.add_file(busy.docs, u"packed", {100000, 20000, StreamForm::compressed});
  busy.symlink = volume.add_file(ROOT_RECORD, u"symlink");
  volume.set_reparse(busy.symlink, TAG_SYMLINK);
  busy.big = volume.add_file(busy.docs, u"big", plain(9000));
  // Splits one file over two records: the base keeps the name `big` and the first extent, while
  // the extension gets a second name and a later extent, so the read-back can tell whether either
  // is credited to the wrong record.
  busy.extension = volume.add_extension(busy.big);
  volume.add_name(busy.big, volume.ref(ROOT_RECORD), u"big-too", NameSpace::posix, busy.extension);
  volume.add_data_extent(busy.extension, 3, 2);
  busy.gone = volume.add_file(busy.docs, u"gone", resident(5));
  volume.remove(busy.gone);
  return busy;
}

// Decodes little-endian byte pairs, so the name need not be aligned for char16_t inside its
// record. An odd last byte would be dropped, and an empty name gives an empty string.
std::u16string name_of(const RecordName& name) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < name.utf16.size(); i += 2) {
    text.push_back(static_cast<char16_t>(get_le(name.utf16, i, 2)));
  }
  return text;
}

TEST_P(SyntheticLayout, BootSectorAndMftRunsLeadToEveryRecord) {
  const SyntheticOptions& options = GetParam().options;
  SyntheticVolume volume(options);
  add_busy_entries(volume);
  const std::vector<std::byte> image = volume.build();

  const Fallible<Geometry> parsed = parse_boot_sector(image, image.size());
  ASSERT_TRUE(std::holds_alternative<Geometry>(parsed)) << std::get<CommandError>(parsed).text;
  const Geometry& geometry = std::get<Geometry>(parsed);
  EXPECT_EQ(geometry.bytes_per_sector, options.bytes_per_sector);
  EXPECT_EQ(geometry.bytes_per_cluster, options.bytes_per_cluster);
  EXPECT_EQ(geometry.bytes_per_record, options.bytes_per_record);
  EXPECT_EQ(geometry.serial, options.serial);
  EXPECT_EQ(geometry.mft_cluster * geometry.bytes_per_cluster, volume.record_offset(MFT_RECORD));
  // The backup boot sector, as mkntfs leaves it in the last sector.
  EXPECT_EQ(std::memcmp(image.data(), image.data() + image.size() - options.bytes_per_sector, 512), 0);

  // Holders go in VCN order: record 0 first, then the extension records counting down from 15, so
  // three of them give 0, 15, 14, 13. The loop below relies on that order.
  std::vector<std::uint64_t> holders{MFT_RECORD};
  for (std::uint32_t i = 0; i < options.mft_extension_records; ++i) holders.push_back(15 - i);
  std::vector<DataRun> runs;
  std::uint64_t next_vcn = 0;
  for (std::uint64_t holder : holders) {
    const AttributePlace data = volume.attribute(holder, DATA);
    // Raw bytes from the image, before any fixups. The fields read here must stay clear of the
    // last two bytes of each fixup stretch, where the update sequence number stands in for the
    // real data.
    const std::span<const std::byte> record(image.data() + volume.record_offset(holder), options.bytes_per_record);
    const std::uint64_t lowest_vcn = get_le(record, data.header + 0x10, 8);
    EXPECT_EQ(lowest_vcn, next_vcn) << "extents in VCN order, none missing";
    const std::size_t before = runs.size();
    const MaybeError error = decode_data_runs(record.subspan(data.body, data.header + data.length - data.body),
                                              lowest_vcn, geometry.total_clusters, 1000, runs);
    ASSERT_FALSE(error) << error->text;
    for (std::size_t i = before; i < runs.size(); ++i) next_vcn = runs[i].vcn + runs[i].length;
  }
  EXPECT_EQ(runs.size(), options.mft_fragments);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    EXPECT_NE(runs[i].lcn, runs[i - 1].lcn + runs[i - 1].length) << "fragments are apart";
  }
  // The runs must cover the records exactly: a 128 KiB cluster holds 32 records of 4096 bytes, so
  // in that layout the count has to be a multiple of 32.
  EXPECT_EQ(next_vcn * options.bytes_per_cluster, volume.record_count() * options.bytes_per_record);

  for (std::uint64_t number = 0; number < volume.record_count(); ++number) {
    const std::uint64_t at = number * options.bytes_per_record;
    std::uint64_t offset = 0;
    for (const DataRun& run : runs) {
      // Maps an offset in the MFT to one in the image. With 4096-byte records and 131072-byte
      // clusters, record 33 starts at 135168, which is VCN 1 plus 4096 bytes; in a run from VCN 0
      // at cluster L it lands at (L + 1) * 131072 + 4096. If no run matches, `offset` stays 0,
      // where the boot sector is, and the comparison below fails.
      if (at / options.bytes_per_cluster >= run.vcn && at / options.bytes_per_cluster < run.vcn + run.length) {
        offset = run.lcn * options.bytes_per_cluster + at - run.vcn * options.bytes_per_cluster;
      }
    }
    ASSERT_EQ(offset, volume.record_offset(number)) << "record " << number;
    ASSERT_LE(offset + options.bytes_per_record, image.size());
    // Read in one piece from where the record's first cluster maps. With 512-byte clusters a
    // 4096-byte record spans eight, so this works only if no fragment boundary falls inside a
    // record.
    const std::span<const std::byte> record(image.data() + offset, options.bytes_per_record);
    EXPECT_EQ(std::memcmp(record.data(), "FILE", 4), 0) << "record " << number;
    EXPECT_EQ(get_le(record, 0x2C, 4), number);
  }
}

// Every record passes its fixups and reads back as what the test added.
TEST_P(SyntheticLayout, RecordsReadBackAsAdded) {
  const SyntheticOptions& options = GetParam().options;
  SyntheticVolume volume(options);
  const Busy busy = add_busy_entries(volume);
  std::vector<std::byte> image = volume.build();
  const std::uint64_t cluster = options.bytes_per_cluster;
  // Rounds up to whole clusters: 5000 bytes become 5120 with 512-byte clusters and 131072 with 128
  // KiB ones.
  const auto clusters = [&](std::uint64_t bytes) { return (bytes + cluster - 1) / cluster * cluster; };

  std::vector<RecordDigest> digests(volume.record_count());
  for (std::uint64_t number = 0; number < volume.record_count(); ++number) {
    // A copy, because apply_fixups puts the real bytes back in place, which has to happen before
    // the record is parsed.
    std::vector<std::byte> record(
        image.begin() + static_cast<std::ptrdiff_t>(volume.record_offset(number)),
        image.begin() + static_cast<std::ptrdiff_t>(volume.record_offset(number) + options.bytes_per_record));
    ASSERT_TRUE(apply_fixups(record, options.bytes_per_sector)) << "record " << number;
    ASSERT_EQ(digest_record(record, digests[number]), DigestStatus::ok) << "record " << number;
    EXPECT_EQ(digests[number].bad_attributes, 0u) << "record " << number;
    // The names point into `record`, which goes now: compare them here.
    if (number == busy.file) {
      // DOS-only name left out, record order, each with its parent's
      // current reference.
      ASSERT_EQ(digests[number].names.size(), 2u);
      EXPECT_EQ(name_of(digests[number].names[0]), u"a.txt");
      EXPECT_EQ(digests[number].names[0].parent, volume.ref(busy.docs));
      EXPECT_EQ(name_of(digests[number].names[1]), u"link");
      // The root's sequence number equals its record number, written out here instead of taken
      // from volume.ref().
      EXPECT_EQ(digests[number].names[1].parent, (FileReference{ROOT_RECORD, ROOT_RECORD}));
    }
    if (number == busy.extension) {
      ASSERT_EQ(digests[number].names.size(), 1u);
      EXPECT_EQ(name_of(digests[number].names[0]), u"big-too");
    }
    digests[number].names.clear();
  }
  EXPECT_TRUE(digests[ROOT_RECORD].in_use && digests[ROOT_RECORD].directory);
  EXPECT_EQ(digests[ROOT_RECORD].sequence, ROOT_RECORD);
  EXPECT_TRUE(digests[busy.docs].directory);
  EXPECT_FALSE(digests[busy.gone].in_use);
  EXPECT_FALSE(digests[16].in_use) << "records 16-23 are formatted but free, as mkntfs leaves them";
  EXPECT_TRUE(digests[24].in_use) << "$Quota";

  EXPECT_EQ(digests[busy.file].data.size, 100u);
  // Resident content lives in the record itself and so takes up no clusters.
  EXPECT_EQ(digests[busy.file].data.allocated, 0u);
  EXPECT_EQ(digests[busy.file].streams, 1u);
  EXPECT_EQ(digests[busy.file].stream_total.size, 5000u);
  EXPECT_EQ(digests[busy.file].stream_total.allocated, clusters(5000));
  EXPECT_EQ(digests[busy.sparse].data.size, std::uint64_t{1} << 40);
  EXPECT_EQ(digests[busy.sparse].data.allocated, clusters(8192));
  EXPECT_EQ(digests[busy.packed].data.size, 100000u);
  EXPECT_EQ(digests[busy.packed].data.allocated, clusters(20000));
  EXPECT_TRUE(digests[busy.symlink].has_reparse);
  EXPECT_EQ(digests[busy.symlink].reparse_tag, TAG_SYMLINK);
  // The total comes from the first extent, in the base record. The extent in the extension must
  // not be added to it.
  EXPECT_EQ(digests[busy.big].data.allocated, clusters(9000));
  EXPECT_EQ(digests[busy.extension].base, volume.ref(busy.big));
  EXPECT_FALSE(digests[busy.extension].has_data) << "a later extent adds nothing";
}

// A record edited through edit_record still passes its fixups, and the
// edit shows where the file system reads it, across a stretch's end too.
TEST(SyntheticVolume, EditedRecordKeepsItsFixups) {
  SyntheticVolume volume;
  // 700 bytes of content in a 1024-byte record must begin by offset 324 and end past 700, so
  // offsets 509 to 511 fall inside the content and the edit touches no attribute header.
  const std::uint64_t file = volume.add_file(ROOT_RECORD, u"f", resident(700));
  std::vector<std::byte> image = volume.build();
  // Little-endian order puts 0xEF at 509, 0xCD at 510 and 0xAB at 511. The last two end the first
  // 512-byte stretch, so on disk they have to move to the update sequence array.
  volume.edit_record(image, file, [](std::span<std::byte> record) { put_le(record, 509, 0xABCDEF, 3); });
  std::vector<std::byte> record(image.begin() + static_cast<std::ptrdiff_t>(volume.record_offset(file)),
                                image.begin() + static_cast<std::ptrdiff_t>(volume.record_offset(file) + 1024));
  EXPECT_EQ(get_le(record, 510, 2), 2u) << "the update sequence number sits at the stretch's end";
  ASSERT_TRUE(apply_fixups(record, 512));
  EXPECT_EQ(get_le(record, 509, 3), 0xABCDEFu);
}

// The third layout spreads seven runs over four holders. The last two cover both ratios of record
// to cluster: a record that spans eight clusters, and a cluster that holds 32 records.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SyntheticLayout,
    ::testing::Values(
        Layout{"as_mkntfs", {}}, Layout{"fragmented", {.mft_fragments = 5}},
        Layout{"extents_in_extensions", {.mft_fragments = 7, .mft_extension_records = 3}},
        Layout{"records_bigger_than_clusters",
               {.bytes_per_cluster = 512, .bytes_per_record = 4096, .mft_fragments = 3, .mft_extension_records = 1}},
        Layout{"big_sectors_and_clusters",
               {.bytes_per_sector = 4096, .bytes_per_cluster = 1 << 17, .bytes_per_record = 4096}}),
    [](const ::testing::TestParamInfo<Layout>& case_info) { return std::string(case_info.param.what); });

}  // namespace
}  // namespace quillmoor::ntfs::testing

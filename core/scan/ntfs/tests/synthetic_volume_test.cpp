// The synthetic volumes other tests build on must be volumes the format
// layer reads as NTFS: their boot sector gives the geometry asked for, and
// the MFT's runs (from record 0, and from its extension records when the
// MFT's extents lie there) lead to every record where the builder says it is.
#include "core/scan/ntfs/tests/synthetic_volume.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "core/scan/ntfs/data_runs.hpp"
#include "core/scan/ntfs/ntfs_boot.hpp"

namespace quillmoor::ntfs::testing {
namespace {

struct Layout {
  const char* what;
  SyntheticOptions options;
};

class SyntheticLayout : public ::testing::TestWithParam<Layout> {};

// A volume with one of each kind of entry the builder makes.
std::vector<std::byte> busy_volume(SyntheticVolume& volume) {
  const std::uint64_t docs = volume.add_folder(ROOT_RECORD, u"Docs");
  const std::uint64_t file = volume.add_file(docs, u"a.txt", resident(100));
  volume.add_name(file, volume.ref(ROOT_RECORD), u"link");
  volume.add_name(file, volume.ref(docs), u"A~1.TXT", NameSpace::dos);
  volume.add_stream(file, u"ads", plain(5000));
  volume.add_file(docs, u"sparse", {std::uint64_t{1} << 40, 8192, StreamForm::sparse});
  volume.add_file(docs, u"packed", {100000, 20000, StreamForm::compressed});
  volume.set_reparse(volume.add_file(ROOT_RECORD, u"symlink"), TAG_SYMLINK);
  const std::uint64_t big = volume.add_file(docs, u"big", plain(9000));
  const std::uint64_t extension = volume.add_extension(big);
  volume.add_name(big, volume.ref(ROOT_RECORD), u"big-too", NameSpace::posix, extension);
  volume.add_data_extent(extension, 3, 2);
  volume.remove(volume.add_file(docs, u"gone", resident(5)));
  return volume.build();
}

TEST_P(SyntheticLayout, BootSectorAndMftRunsLeadToEveryRecord) {
  const SyntheticOptions& options = GetParam().options;
  SyntheticVolume volume(options);
  const std::vector<std::byte> image = busy_volume(volume);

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

  std::vector<std::uint64_t> holders{MFT_RECORD};
  for (std::uint32_t i = 0; i < options.mft_extension_records; ++i) holders.push_back(15 - i);
  std::vector<DataRun> runs;
  std::uint64_t next_vcn = 0;
  for (std::uint64_t holder : holders) {
    const AttributePlace data = volume.attribute(holder, DATA);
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
  EXPECT_EQ(next_vcn * options.bytes_per_cluster, volume.record_count() * options.bytes_per_record);

  for (std::uint64_t number = 0; number < volume.record_count(); ++number) {
    const std::uint64_t at = number * options.bytes_per_record;
    std::uint64_t offset = 0;
    for (const DataRun& run : runs) {
      if (at / options.bytes_per_cluster >= run.vcn && at / options.bytes_per_cluster < run.vcn + run.length) {
        offset = run.lcn * options.bytes_per_cluster + at - run.vcn * options.bytes_per_cluster;
      }
    }
    ASSERT_EQ(offset, volume.record_offset(number)) << "record " << number;
    ASSERT_LE(offset + options.bytes_per_record, image.size());
    const std::span<const std::byte> record(image.data() + offset, options.bytes_per_record);
    EXPECT_EQ(std::memcmp(record.data(), "FILE", 4), 0) << "record " << number;
    EXPECT_EQ(get_le(record, 0x2C, 4), number);
  }
}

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

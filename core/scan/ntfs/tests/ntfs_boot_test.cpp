// The boot sector decides where every later read goes, so each number in it
// is checked before use: the tests feed real sectors made by mkntfs and
// sectors with one field made impossible.
#include "core/scan/ntfs/ntfs_boot.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace quillmoor::ntfs {
namespace {

using Sector = std::array<std::byte, 512>;

// The fields a boot sector test varies, written where NTFS keeps them.
struct Fields {
  // The defaults describe an 8 MiB image: 16383 sectors of 512 bytes is one fewer than the 16384
  // the image holds. A test that names no field therefore gets a sector that parses, and a refusal
  // can be laid to the field it did change.
  std::uint16_t bytes_per_sector = 512;
  std::uint8_t sectors_per_cluster = 8;
  // Read as a signed byte, 0xF6 is -10. A negative value gives the size as a power of two in
  // bytes, a positive one as a count of clusters.
  std::uint8_t record_field = 0xF6;  // 2^10 bytes
  std::uint64_t total_sectors = 16383;
  std::uint64_t mft_cluster = 4;
  std::uint64_t mirror_cluster = 1023;
};

// Writes the low byte first, as NTFS stores its numbers: 16383 (0x3FFF) in 8 bytes becomes FF 3F
// and then six zeros. `bytes` may be at most 8, or the shift would reach the width of the value.
void put(Sector& s, std::size_t at, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) s[at + i] = static_cast<std::byte>(value >> (8 * i));
}

// The first 0x50 bytes of a sector mkntfs wrote for an 8 MiB image, then
// the fields of `f` over them.
Sector sector(const Fields& f) {
  static constexpr std::uint8_t MKNTFS[0x50] = {
      0xeb, 0x52, 0x90, 0x4e, 0x54, 0x46, 0x53, 0x20, 0x20, 0x20, 0x20, 0x00, 0x02, 0x08, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0xff, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xf6, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x5b, 0x77, 0x60, 0x36, 0x2e, 0xfb, 0xa4, 0x33};
  // Starts from zeros, so what lies between the copied header and the end mark has a known value.
  Sector s{};
  for (std::size_t i = 0; i < sizeof MKNTFS; ++i) s[i] = std::byte{MKNTFS[i]};
  // The two bytes 55 AA close a boot sector.
  s[510] = std::byte{0x55};
  s[511] = std::byte{0xAA};
  // These writes come after the copy, so the values of `f` win over those in the copied header.
  put(s, 0x0B, f.bytes_per_sector, 2);
  put(s, 0x0D, f.sectors_per_cluster, 1);
  put(s, 0x40, f.record_field, 1);
  put(s, 0x28, f.total_sectors, 8);
  put(s, 0x30, f.mft_cluster, 8);
  put(s, 0x38, f.mirror_cluster, 8);
  return s;
}

// 8388608 bytes, or 16384 sectors of 512.
constexpr std::uint64_t IMAGE_BYTES = 8u << 20;

TEST(BootSector, ReadsTheGeometryMkntfsWrites) {
  const Sector s = sector({});
  const auto parsed = parse_boot_sector(s, IMAGE_BYTES);
  // The assertion ends the test on an error, so the std::get below it cannot throw. The message
  // after << is evaluated just when the check fails, when a CommandError is there to read.
  ASSERT_TRUE(std::holds_alternative<Geometry>(parsed)) << std::get<CommandError>(parsed).text;
  const Geometry& g = std::get<Geometry>(parsed);
  EXPECT_EQ(g.bytes_per_sector, 512u);
  EXPECT_EQ(g.bytes_per_cluster, 4096u);
  EXPECT_EQ(g.bytes_per_record, 1024u);
  EXPECT_EQ(g.total_clusters, 16383u / 8);  // the last, partial cluster holds the backup boot sector
  EXPECT_EQ(g.mft_cluster, 4u);
  EXPECT_EQ(g.mft_mirror_cluster, 1023u);
  // The serial is not among the varied fields: it comes from the last eight bytes of the copied
  // header, read low byte first.
  EXPECT_EQ(g.serial, 0x33a4fb2e3660775bu);
}

TEST(BootSector, DecodesEveryWayOfWritingTheSizes) {
  struct Case {
    const char* what;
    Fields fields;
    // The image size is given per case because the sector counts differ. 16384 sectors of 512
    // bytes fill 8 MiB exactly and must still be accepted.
    std::uint64_t volume_bytes;
    std::uint32_t cluster, record;
  };
  // A negative byte counts different things in the two fields. As sectors per cluster, 0xF4 (-12)
  // means 2^12 sectors, and 4096 * 512 is 2 MiB; as the record size it means 2^12 bytes. A
  // positive record field counts clusters, so 2 with 512-byte clusters gives 1024.
  const Case cases[] = {
      {"4096-byte sectors, records of one cluster (mkntfs -s 4096)",
       {4096, 1, 0x01, 4095, 4, 2047},
       16u << 20,
       4096,
       4096},
      {"a 2 MiB cluster as a power of two (-12)", {512, 0xF4, 0xF6, 16384, 1, 3}, 8u << 20, 2u << 20, 1024},
      {"a 64 KiB cluster, 4 KiB records", {4096, 16, 0xF4, 4096, 1, 2}, 16u << 20, 65536, 4096},
      {"a record of two clusters", {512, 1, 0x02, 16383, 4, 1023}, 8u << 20, 512, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sector s = sector(c.fields);
    const auto parsed = parse_boot_sector(s, c.volume_bytes);
    ASSERT_TRUE(std::holds_alternative<Geometry>(parsed)) << std::get<CommandError>(parsed).text;
    EXPECT_EQ(std::get<Geometry>(parsed).bytes_per_cluster, c.cluster);
    EXPECT_EQ(std::get<Geometry>(parsed).bytes_per_record, c.record);
  }
}

TEST(BootSector, RefusesImpossibleNumbers) {
  struct Case {
    const char* what;
    Fields fields;
    // Just the empty volume needs another size, so the other cases leave this out.
    std::uint64_t volume_bytes = IMAGE_BYTES;
  };
  // Applies one change to otherwise valid fields, so that the changed field is what gets the
  // sector refused.
  auto with = [](auto change) {
    Fields f;
    change(f);
    return f;
  };
  // Several values sit right on a limit. 16385 sectors is one more than the image holds, and 16383
  // / 8 gives 2047 clusters, so cluster 2047 is the first one outside. The values near 2^64 would
  // wrap if multiplied or added to before being compared.
  const Case cases[] = {
      {"sector of 0 bytes", with([](Fields& f) { f.bytes_per_sector = 0; })},
      {"sector of 128 bytes", with([](Fields& f) { f.bytes_per_sector = 128; })},
      {"sector of 1000 bytes", with([](Fields& f) { f.bytes_per_sector = 1000; })},
      {"sector of 8192 bytes", with([](Fields& f) { f.bytes_per_sector = 8192; })},
      {"no sectors per cluster", with([](Fields& f) { f.sectors_per_cluster = 0; })},
      {"3 sectors per cluster", with([](Fields& f) { f.sectors_per_cluster = 3; })},
      {"a cluster of 4 MiB (-13)", with([](Fields& f) { f.sectors_per_cluster = 0xF3; })},
      {"a cluster of 2^127 sectors", with([](Fields& f) { f.sectors_per_cluster = 0x81; })},
      {"record field 0", with([](Fields& f) { f.record_field = 0; })},
      {"record of 128 bytes (-7)", with([](Fields& f) { f.record_field = 0xF9; })},
      {"record of 2^31 bytes", with([](Fields& f) { f.record_field = 0xE1; })},
      {"record field -128", with([](Fields& f) { f.record_field = 0x80; })},
      {"record of 127 clusters", with([](Fields& f) { f.record_field = 0x7F; })},
      {"record of 3 clusters", with([](Fields& f) {
         // Three clusters of 512 bytes make 1536, between the accepted sizes 1024 and 4096, so the
         // size is wrong for not being a power of two rather than for being out of range.
         f.sectors_per_cluster = 1;
         f.record_field = 3;
       })},
      {"record smaller than a sector", with([](Fields& f) {
         // The record is 1024 bytes in a 4096-byte sector. The sector count drops to 2047 because
         // 16383 such sectors would not fit in 8 MiB and would be refused for that instead.
         f.bytes_per_sector = 4096;
         f.sectors_per_cluster = 1;
         f.record_field = 0xF6;
         f.total_sectors = 2047;
       })},
      {"more sectors than the image", with([](Fields& f) { f.total_sectors = 16385; })},
      {"sector count near 2^64", with([](Fields& f) { f.total_sectors = ~std::uint64_t{0}; })},
      {"less than one cluster", with([](Fields& f) { f.total_sectors = 7; })},
      {"MFT past the end", with([](Fields& f) { f.mft_cluster = 2047; })},
      {"MFT near 2^64", with([](Fields& f) { f.mft_cluster = ~std::uint64_t{0}; })},
      {"MFT's first record runs off the end", with([](Fields& f) {
         // With one sector per cluster, 16382 is the last valid cluster. It holds 512 bytes, but a
         // record takes 1024, so the start is inside the volume and the end is not.
         f.sectors_per_cluster = 1;
         f.mft_cluster = 16382;
       })},
      {"mirror past the end", with([](Fields& f) { f.mirror_cluster = 2047; })},
      {"an empty volume", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sector s = sector(c.fields);
    const auto parsed = parse_boot_sector(s, c.volume_bytes);
    ASSERT_TRUE(std::holds_alternative<CommandError>(parsed));
    // rfind with position 0 looks at the start alone, which makes this a test for the prefix; the
    // rest of the text may differ by case.
    EXPECT_EQ(std::get<CommandError>(parsed).text.rfind("not an NTFS volume: ", 0), 0u)
        << std::get<CommandError>(parsed).text;
  }
}

TEST(BootSector, RefusesOtherFileSystemsAndShortInput) {
  Sector fat = sector({});
  const char oem[] = "MSDOS5.0";
  // The eight bytes at offset 3 name the file system. Everything else in the sector stays valid
  // NTFS, so the refusal must come from this name.
  for (std::size_t i = 0; i < 8; ++i) fat[3 + i] = static_cast<std::byte>(oem[i]);
  EXPECT_TRUE(std::holds_alternative<CommandError>(parse_boot_sector(fat, IMAGE_BYTES)));

  const Sector good = sector({});
  // One byte short of a sector, with good contents up to there, and then no bytes at all.
  EXPECT_TRUE(std::holds_alternative<CommandError>(parse_boot_sector(std::span(good).first(511), IMAGE_BYTES)));
  EXPECT_TRUE(std::holds_alternative<CommandError>(parse_boot_sector({}, IMAGE_BYTES)));
}

}  // namespace
}  // namespace quillmoor::ntfs

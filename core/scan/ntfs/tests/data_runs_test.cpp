// Mapping pairs say where a stream's clusters are; a reader that believed a
// bad one would read outside the volume or loop on a run of no length. Good
// arrays decode to the runs NTFS means; bad ones are refused, each fault on
// its own.
#include "core/scan/ntfs/data_runs.hpp"
#include "core/scan/ntfs/mft_reader.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::ntfs {
namespace {

// Lets the tables below be written as plain numbers; values must fit in a byte, as the cast drops
// higher bits.
std::vector<std::byte> bytes(std::initializer_list<unsigned> values) {
  std::vector<std::byte> out;
  for (const unsigned v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// A header's low half counts the length bytes and its high half the offset bytes. Offsets are
// signed and relative to the previous run's start. In the second case the runs begin at 256, then
// 256 - 16 = 240; the hole has no offset and moves nothing, so the last begins at 240 + 32 = 272.
TEST(DataRuns, DecodesRelativeSparseAndLongFields) {
  struct Case {
    const char* what;
    std::vector<std::byte> pairs;
    std::uint64_t first_vcn;
    std::vector<DataRun> runs;
  };
  const Case cases[] = {
      {"the MFT of a small mkntfs image", bytes({0x11, 0x13, 0x04, 0x00}), 0, {{0, 4, 0x13, false}}},
      {"forward, backward, a hole, forward again",
       bytes({0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x01, 0x04, 0x11, 0x02, 0x20, 0x00}),
       0,
       {{0, 256, 16, false}, {16, 240, 8, false}, {24, 0, 4, true}, {28, 272, 2, false}}},
      {"an extent that starts further on", bytes({0x11, 0x05, 0x0A, 0x00}), 100, {{100, 10, 5, false}}},
      {"a run at cluster 0 (the boot file's)", bytes({0x11, 0x01, 0x00, 0x00}), 0, {{0, 0, 1, false}}},
      {"an offset with its top bit set needs a zero byte to stay positive",
       bytes({0x21, 0x01, 0x80, 0x00, 0x00}),
       0,
       {{0, 0x80, 1, false}}},
      {"eight-byte fields", bytes({0x88, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}), 0, {{0, 7, 1, false}}},
      {"no terminator: the array ends with its attribute", bytes({0x11, 0x02, 0x03}), 0, {{0, 3, 2, false}}},
      {"nothing but the terminator", bytes({0x00, 0x11, 0x02, 0x03}), 0, {}},
      {"empty", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DataRun> runs;
    const MaybeError error = decode_data_runs(c.pairs, c.first_vcn, 1000, 100, runs);
    ASSERT_FALSE(error) << error->text;
    EXPECT_EQ(runs, c.runs);
  }
}

// With 1000 clusters, the run ending past the volume takes 16 from cluster 1 + 992 = 993 and would
// end at 1009. Cluster 1000 is already one too far to start at. The offset before cluster 0 goes
// from 16 back by 32. The overflowing hole adds 4 to a VCN of 2^64 - 3.
TEST(DataRuns, RefusesRunsThatCannotBeRight) {
  struct Case {
    const char* what;
    std::vector<std::byte> pairs;
    std::uint64_t first_vcn = 0;
    // Runs decoded before the fault stay in the vector, so a caller must look at the error before
    // using them.
    std::size_t kept = 0;  // runs decoded before the fault
  };
  const Case cases[] = {
      {"a length of no bytes", bytes({0x10, 0x05, 0x00})},
      {"a length of nine bytes", bytes({0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00})},
      {"an offset of nine bytes", bytes({0x91, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0x00})},
      {"a header promising more than is left", bytes({0x21, 0x10})},
      {"a run of no clusters", bytes({0x11, 0x00, 0x04, 0x00})},
      {"a run ending past the volume", bytes({0x11, 0x04, 0x01, 0x21, 0x10, 0xE0, 0x03, 0x00}), 0, 1},
      {"a run starting past the volume", bytes({0x21, 0x01, 0xE8, 0x03, 0x00})},
      {"an offset before cluster 0", bytes({0x11, 0x01, 0x10, 0x11, 0x01, 0xE0, 0x00}), 0, 1},
      {"the most negative offset", bytes({0x81, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00})},
      {"a length near 2^64", bytes({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
      {"a hole whose clusters overflow", bytes({0x01, 0x04, 0x00}), ~std::uint64_t{0} - 2},
      {"more runs than allowed", bytes({0x11, 1, 1, 0x11, 1, 1, 0x11, 1, 1, 0x00}), 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DataRun> runs;
    // The limit of 2 runs is what the last case exceeds with its third.
    const MaybeError error = decode_data_runs(c.pairs, c.first_vcn, 1000, 2, runs);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text.rfind("bad data runs: ", 0), 0u) << error->text;
    EXPECT_EQ(runs.size(), c.kept);
  }
}

TEST(DataRuns, AppendsToWhatTheCallerHolds) {
  // The MFT's runs come from several extents, decoded one after another.
  std::vector<DataRun> runs;
  ASSERT_FALSE(decode_data_runs(bytes({0x11, 0x04, 0x10, 0x00}), 0, 1000, 10, runs));
  // Offsets start again from 0 in each extent, so this run begins at cluster 64 and not at 16 +
  // 64. The VCN goes on at 4, where the first extent ended.
  ASSERT_FALSE(decode_data_runs(bytes({0x11, 0x02, 0x40, 0x00}), 4, 1000, 10, runs));
  EXPECT_EQ(runs, (std::vector<DataRun>{{0, 16, 4, false}, {4, 64, 2, false}}));
}

TEST(DataRuns, AHoleLongerThanBytesCanCountIsCutToTheStream) {
  // A hole's length is bounded by nothing on the volume: 2^52 + 1 clusters
  // of 4096 bytes wrap to one cluster if multiplied out.
  Geometry geometry;
  geometry.bytes_per_cluster = 4096;
  const std::vector<DataRun> runs{{0, 0, (std::uint64_t{1} << 52) + 1, true},
                                  {(std::uint64_t{1} << 52) + 1, 8, 1, false}};
  // The stream is 1 MiB long and the hole covers all of it, so the second run lies past the end
  // and gives no extent.
  const std::vector<ByteExtent> extents = byte_extents(runs, geometry, 1 << 20);
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_TRUE(extents[0].sparse);
  EXPECT_EQ(extents[0].length, std::uint64_t{1} << 20);
}

}  // namespace
}  // namespace quillmoor::ntfs

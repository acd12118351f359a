#include "core/scan/compressed_stream.hpp"

#include <gtest/gtest.h>

#include "core/scan/tests/scan_file_streams.hpp"

namespace quillmoor {
namespace {

using testing::StringSink;
using testing::StringSource;

std::string read_all(ByteSource& source, std::string* error = nullptr) {
  std::string out;
  char buffer[1000];  // smaller than the codecs' chunks: reads end mid-chunk
  for (;;) {
    auto got = source.read(buffer, sizeof buffer);
    if (auto* err = std::get_if<CommandError>(&got)) {
      if (error) *error = err->text;
      return out;
    }
    if (std::get<std::size_t>(got) == 0) return out;
    out.append(buffer, std::get<std::size_t>(got));
  }
}

std::string compress(const std::string& plain, Compression kind) {
  std::string packed;
  auto sink = compressing(std::make_unique<StringSink>(packed), kind);
  // In pieces, as the exporter writes.
  for (std::size_t at = 0; at < plain.size(); at += 7000)
    EXPECT_FALSE(sink->write(std::string_view(plain).substr(at, 7000)));
  EXPECT_FALSE(sink->finish());
  return packed;
}

TEST(CompressedStream, KindFollowsTheExtension) {
  EXPECT_EQ(compression_for("/tmp/a.json.gz"), Compression::gzip);
  EXPECT_EQ(compression_for("scan.zst"), Compression::zstd);
  EXPECT_EQ(compression_for("scan.json"), Compression::none);
  EXPECT_EQ(compression_for("gz"), Compression::none);
}

// Each kind round-trips a text larger than every buffer, and is recognised
// by its first bytes alone; cut short, it is an error, never a quiet end.
TEST(CompressedStream, RoundTripsAndDetectsEachKindByItsMagic) {
  std::string plain;
  for (int i = 0; plain.size() < 400000; ++i) plain += "{\"name\":\"file" + std::to_string(i * 7919) + "\"},\n";
  for (Compression kind : {Compression::none, Compression::gzip, Compression::zstd}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string packed = compress(plain, kind);
    if (kind != Compression::none) {
      EXPECT_LT(packed.size(), plain.size() / 4);
    }
    auto source = decompressing(std::make_unique<StringSource>(packed, 3000));
    std::string error;
    EXPECT_EQ(read_all(*source, &error), plain);
    EXPECT_EQ(error, "");
    if (kind == Compression::none) continue;
    auto cut = decompressing(std::make_unique<StringSource>(packed.substr(0, packed.size() / 2)));
    read_all(*cut, &error);
    EXPECT_NE(error.find("ends early"), std::string::npos) << error;
  }
}

TEST(CompressedStream, CorruptDataIsAnError) {
  std::string packed = compress(std::string(100000, 'x') + "tail", Compression::gzip);
  packed[packed.size() - 6] ^= 0x55;  // in the trailer's checksum
  auto source = decompressing(std::make_unique<StringSource>(packed));
  std::string error;
  read_all(*source, &error);
  EXPECT_NE(error.find("gzip"), std::string::npos) << error;
}

}  // namespace
}  // namespace quillmoor

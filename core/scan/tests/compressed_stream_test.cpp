#include "core/scan/compressed_stream.hpp"

#include <zstd.h>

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

// zstd data with the frame header `window_log` asks for and no content
// size, as a streaming compressor with a long window writes it.
std::string zstd_with_window(const std::string& plain, int window_log) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  EXPECT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, window_log)));
  std::string out(ZSTD_compressBound(plain.size()) + 64, '\0');
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  ZSTD_inBuffer i{plain.data(), plain.size(), 0};
  EXPECT_FALSE(ZSTD_isError(ZSTD_compressStream2(ctx, &o, &i, ZSTD_e_continue)));
  EXPECT_EQ(ZSTD_compressStream2(ctx, &o, &i, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(ctx);
  out.resize(o.pos);
  return out;
}

// What real writers produce beside the plain stream is read; what is
// broken says where in the compressed bytes it broke.
TEST(CompressedStream, ReadsWhatRealWritersMakeAndPlacesFaults) {
  const std::string plain = "[1,2,{},[{\"name\":\"/r\"}]]" + std::string(5000, ' ');
  const std::string gz = compress(plain, Compression::gzip);
  const std::string zst = compress(plain, Compression::zstd);
  // A skippable frame (magic 0x184D2A5E, 4 bytes of index) before the data.
  const std::string skippable = std::string("\x5e\x2a\x4d\x18\x04\x00\x00\x00", 8) + "idx!";
  struct Case {
    const char* label;
    std::string packed;
    std::uint64_t budget;
    std::string error;  // "" when it reads back `plain`
  };
  const Case cases[] = {
      {"gzip padded with zeros", gz + std::string(10000, '\0'), 1u << 31, ""},
      {"gzip members joined, then zeros", gz + gz + std::string(3, '\0'), 1u << 31, ""},
      {"zstd after a skippable frame", skippable + zst, 1u << 31, ""},
      {"zstd with a 256 MiB window", zstd_with_window(plain, 28), 1u << 31, ""},
      {"zstd with a 256 MiB window beyond the budget", zstd_with_window(plain, 28), 1u << 20,
       "needs a window larger than 1 MiB, more than the limit on decompressed bytes allows at compressed byte"},
      {"bytes after gzip's zero padding", gz + std::string(100, '\0') + "x", 1u << 31,
       "bytes follow the gzip data's zero padding at compressed byte " + std::to_string(gz.size() + 100)},
      {"gzip cut short", gz.substr(0, gz.size() - 4), 1u << 31,
       "the gzip data ends early at compressed byte " + std::to_string(gz.size() - 4)},
      {"garbage after zstd", zst + "garbage!", 1u << 31,
       "the zstd data is corrupt (Unknown frame descriptor) at compressed byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto source = decompressing(std::make_unique<StringSource>(c.packed, 1000), c.budget);
    std::string error;
    const std::string got = read_all(*source, &error);
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(got, c.label == std::string("gzip members joined, then zeros") ? plain + plain : plain);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace quillmoor

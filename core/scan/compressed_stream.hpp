#pragma once
// gzip and zstd around a ByteSource / ByteSink, streamed: a compressed scan
// file of any size passes through buffers of a fixed size.
//
// Not thread-safe: like the streams they wrap.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/scan/byte_stream.hpp"

namespace quillmoor {

enum class Compression : unsigned char { none, gzip, zstd };

// By the file name's extension: ".gz", ".zst", else none.
Compression compression_for(std::string_view file_name);

// Reads `raw` through the decompressor its first bytes call for (gzip, or
// zstd with or without a leading skippable frame), or as it is, so a file
// opens whatever its name says. Compressed data that ends early or is
// corrupt is a read failure whose text ends "at compressed byte N". Zero
// padding after gzip data is passed over. A zstd window (the memory the
// decoder must hold) may be as large as 2 GiB, but never larger than
// `max_decompressed_bytes`, the most the caller will read.
std::unique_ptr<ByteSource> decompressing(std::unique_ptr<ByteSource> raw,
                                          std::uint64_t max_decompressed_bytes = std::uint64_t{1} << 31);

// The largest zstd window, as a power of two, that decompressing() accepts
// for `max_decompressed_bytes`.
int zstd_window_log_max(std::uint64_t max_decompressed_bytes);

// Writes through `kind`'s compressor into `raw`; finish() ends the stream.
std::unique_ptr<ByteSink> compressing(std::unique_ptr<ByteSink> raw, Compression kind);

}  // namespace quillmoor

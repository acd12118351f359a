#pragma once
// gzip and zstd around a ByteSource / ByteSink, streamed: a compressed scan
// file of any size passes through buffers of a fixed size.
//
// Not thread-safe: like the streams they wrap.
#include <memory>
#include <string_view>

#include "core/scan/byte_stream.hpp"

namespace quillmoor {

enum class Compression : unsigned char { none, gzip, zstd };

// By the file name's extension: ".gz", ".zst", else none.
Compression compression_for(std::string_view file_name);

// Reads `raw` through the decompressor its first bytes call for (gzip or
// zstd magic), or as it is, so a file opens whatever its name says.
// Compressed data that ends early or is corrupt is a read failure.
std::unique_ptr<ByteSource> decompressing(std::unique_ptr<ByteSource> raw);

// Writes through `kind`'s compressor into `raw`; finish() ends the stream.
std::unique_ptr<ByteSink> compressing(std::unique_ptr<ByteSink> raw, Compression kind);

}  // namespace quillmoor

#include "app/session/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace quillmoor {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
  return it == entries_.end() ? nullptr : &*it;
}

std::variant<std::string, AssetDecodeError> decompress_asset(const EmbeddedAsset& asset) {
  // One spare byte: a stream longer than recorded fills it and is refused,
  // instead of being cut silently at the recorded size.
  std::string out(asset.original_size + 1, '\0');
  std::size_t out_size = out.size();
  BrotliDecoderResult rc = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &out_size,
                                                   reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) {
    return AssetDecodeError{"cannot decompress " + std::string(asset.path)};
  }
  if (out_size != asset.original_size) {
    return AssetDecodeError{"wrong size after decompressing " + std::string(asset.path)};
  }
  out.resize(out_size);
  return out;
}

}  // namespace quillmoor

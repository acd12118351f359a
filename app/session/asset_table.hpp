#pragma once
// The page files compiled into the executable: each stored brotli-compressed
// under its absolute path ("/index.html"), with its media type and its size
// after decompression. The table itself is generated at build time from the
// page bundle; lookups are by exact path, with no normalisation, so nothing
// outside the table can ever be named.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quillmoor {

struct EmbeddedAsset {
  std::string_view path;        // absolute, as requested: "/index.html"
  std::string_view media_type;  // "text/html", "text/javascript", ...
  std::span<const unsigned char> compressed;
  std::size_t original_size = 0;
};

class AssetTable {
 public:
  constexpr explicit AssetTable(std::span<const EmbeddedAsset> entries) : entries_(entries) {}

  const EmbeddedAsset* find(std::string_view path) const;
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  std::span<const EmbeddedAsset> entries_;
};

struct AssetDecodeError {
  std::string text;
};

// Decompresses one entry afresh (nothing is cached). Fails when the stored
// bytes are not a complete brotli stream of exactly `original_size` bytes.
std::variant<std::string, AssetDecodeError> decompress_asset(const EmbeddedAsset& asset);

// The page bundle compiled into this executable (generated source).
const AssetTable& embedded_assets();

}  // namespace quillmoor

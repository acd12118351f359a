#pragma once
// Little-endian numbers read from on-disk bytes at any alignment. The caller
// has checked the range; these only assemble the bytes (compilers turn each
// into one load on a little-endian machine).
#include <cstddef>
#include <cstdint>

namespace quillmoor::ntfs {

inline std::uint16_t le16(const std::byte* p) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | std::to_integer<unsigned>(p[1]) << 8);
}

inline std::uint32_t le32(const std::byte* p) {
  return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
         std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t le64(const std::byte* p) { return le32(p) | std::uint64_t{le32(p + 4)} << 32; }

}  // namespace quillmoor::ntfs

#pragma once
// The NTFS boot sector: where the volume's geometry and its master file
// table (MFT) are. Everything here is checked before it is used: a boot
// sector that is not NTFS or whose numbers cannot be right is refused.
#include <cstdint>
#include <span>

#include "core/base/command_error.hpp"

namespace quillmoor::ntfs {

struct Geometry {
  std::uint32_t bytes_per_sector = 0;   // 256..4096, a power of two
  std::uint32_t bytes_per_cluster = 0;  // a power of two, >= bytes_per_sector, <= 2 MiB
  std::uint32_t bytes_per_record = 0;   // an MFT record: a power of two, 256..65536, >= bytes_per_sector
  std::uint64_t total_clusters = 0;     // the volume's clusters (from its sector count)
  std::uint64_t mft_cluster = 0;        // where the MFT starts; < total_clusters
  std::uint64_t mft_mirror_cluster = 0;
  std::uint64_t serial = 0;  // the volume's serial number (stands in for a device number)
};

// Reads the first 512 bytes of a volume. Refused ("not an NTFS volume: <why>")
// when the signature or any number is wrong. `volume_bytes` is the source's
// size: a volume claiming more clusters than that is refused too.
Fallible<Geometry> parse_boot_sector(std::span<const std::byte> sector, std::uint64_t volume_bytes);

}  // namespace quillmoor::ntfs

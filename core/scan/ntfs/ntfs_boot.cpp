#include "core/scan/ntfs/ntfs_boot.hpp"

#include <bit>
#include <string>

#include "core/scan/ntfs/little_endian.hpp"

namespace quillmoor::ntfs {
namespace {

constexpr std::size_t BOOT_SECTOR_BYTES = 512;
constexpr std::uint32_t MAX_CLUSTER_BYTES = 2u << 20;

// The caller puts the failure's code in front (it knows whether the volume
// was refused or a read failed), as it does for the rest of its reasons.
CommandError refused(const char* why) { return CommandError{std::string("not an NTFS volume: ") + why}; }

// The boot sector's sizes in clusters may be negative: then the size is
// 2^-n bytes (how records smaller than a cluster, and clusters above 64 KiB
// in sectors, are written). 0 when the field cannot stand for a size.
std::uint64_t signed_size(std::uint8_t field, std::uint64_t unit) {
  const auto n = static_cast<std::int8_t>(field);
  if (n > 0) return static_cast<std::uint64_t>(n) * unit;
  if (n < 0 && n >= -31) return std::uint64_t{1} << -n;
  return 0;
}

}  // namespace

Fallible<Geometry> parse_boot_sector(std::span<const std::byte> sector, std::uint64_t volume_bytes) {
  if (sector.size() < BOOT_SECTOR_BYTES) return refused("the boot sector is shorter than 512 bytes");
  const std::byte* b = sector.data();
  static constexpr char OEM_ID[] = "NTFS    ";
  for (std::size_t i = 0; i < 8; ++i) {
    if (std::to_integer<char>(b[3 + i]) != OEM_ID[i]) return refused("no NTFS signature in the boot sector");
  }

  Geometry g;
  g.bytes_per_sector = le16(b + 0x0B);
  if (g.bytes_per_sector < 256 || g.bytes_per_sector > 4096 || !std::has_single_bit(g.bytes_per_sector)) {
    return refused("impossible sector size");
  }
  // Sectors per cluster: 1..128 as written, or 2^-n for larger clusters.
  const unsigned spc_field = std::to_integer<std::uint8_t>(b[0x0D]);
  if (spc_field > 0x80 && 256 - spc_field > 21) return refused("impossible cluster size");
  const std::uint64_t sectors_per_cluster = spc_field <= 0x80 ? spc_field : std::uint64_t{1} << (256 - spc_field);
  const std::uint64_t cluster = sectors_per_cluster * g.bytes_per_sector;
  if (!std::has_single_bit(sectors_per_cluster) || cluster > MAX_CLUSTER_BYTES) {
    return refused("impossible cluster size");
  }
  g.bytes_per_cluster = static_cast<std::uint32_t>(cluster);

  const std::uint64_t record = signed_size(std::to_integer<std::uint8_t>(b[0x40]), cluster);
  if (record < 256 || record > 65536 || !std::has_single_bit(record) || record < g.bytes_per_sector) {
    return refused("impossible MFT record size");
  }
  g.bytes_per_record = static_cast<std::uint32_t>(record);

  const std::uint64_t total_sectors = le64(b + 0x28);
  if (total_sectors > volume_bytes / g.bytes_per_sector) {
    return refused("the boot sector claims more sectors than the volume holds");
  }
  g.total_clusters = total_sectors / sectors_per_cluster;
  if (g.total_clusters == 0) return refused("the volume holds no whole cluster");

  g.mft_cluster = le64(b + 0x30);
  g.mft_mirror_cluster = le64(b + 0x38);
  // The MFT's first record must lie wholly inside the volume.
  const std::uint64_t record_clusters = (record + cluster - 1) / cluster;
  if (g.mft_cluster >= g.total_clusters || g.total_clusters - g.mft_cluster < record_clusters) {
    return refused("the MFT lies outside the volume");
  }
  if (g.mft_mirror_cluster >= g.total_clusters) return refused("the MFT's mirror lies outside the volume");
  g.serial = le64(b + 0x48);
  return g;
}

}  // namespace quillmoor::ntfs

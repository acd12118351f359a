#include "core/scan/ntfs/volume_choice.hpp"

namespace quillmoor::ntfs {

// Linux scans walk: its own file systems have no MFT, and an NTFS one is
// mounted through a driver whose view the walk already reads.
std::optional<VolumeChoice> choose_volume(const NativePath&) { return std::nullopt; }

}  // namespace quillmoor::ntfs

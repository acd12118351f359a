#pragma once
// The Windows volume source's own door for tests. A volume is read only in
// whole, aligned sectors, through a bounce buffer when the caller's range or
// buffer is off them; Wine has no volumes to read, so the tests read an
// image file the way a volume of `sector`-byte sectors is read, every read
// the system sees checked for alignment. Windows only.
#include <cstdint>
#include <memory>

#include "core/scan/ntfs/volume_source.hpp"

namespace quillmoor::ntfs {

// An image file read as a volume: `sector` a power of two; the image's
// length should be a multiple of it, as a volume's is.
Fallible<std::unique_ptr<VolumeSource>> open_image_by_sectors(const NativePath& path, std::uint32_t sector);

}  // namespace quillmoor::ntfs

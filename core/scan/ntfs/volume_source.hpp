#pragma once
// Random access to the bytes of an NTFS volume: an image file, a block
// device, or (on Windows) a mounted volume opened as \\.\X:. The MFT reader
// asks for large ranges at any offset; a source answers with exactly those
// bytes or a failure, never fewer.
//
// Threads: a source may be read from several threads at once (each call
// names its own offset; nothing is shared between calls but the handle).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"

namespace quillmoor::ntfs {

class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // Fills all of `buffer` with the bytes at `offset`. A range that reaches
  // past size() or a read the system refuses is a failure (a reason without
  // a code); the buffer's contents are then unspecified.
  virtual MaybeError read_at(std::uint64_t offset, std::span<std::byte> buffer) = 0;
  // The volume's length in bytes, as the image or device reports it.
  virtual std::uint64_t size() const = 0;
};

// Opens `path` for reading: a regular file (an image) or a block device on
// Linux; a file or a volume (\\.\X:, which needs an elevated process) on
// Windows. "NOT_FOUND" / "ACCESS_DENIED" when it cannot be opened,
// "NOT_A_FILE" for a folder, pipe or anything else. Never waits for a
// writer. One per platform: volume_source_linux.cpp, volume_source_win.cpp.
Fallible<std::unique_ptr<VolumeSource>> open_volume_source(const NativePath& path);

// A volume held in memory (tests, the fuzz target). `bytes` must outlive it.
std::unique_ptr<VolumeSource> memory_volume(std::span<const std::byte> bytes);

}  // namespace quillmoor::ntfs

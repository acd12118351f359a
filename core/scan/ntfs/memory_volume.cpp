/*
 * Serves a volume's reads from bytes already in memory, refusing any range that does not fit
 * whole.
 */
#include <cstring>
#include <string>

#include "core/scan/ntfs/volume_source.hpp"

namespace quillmoor::ntfs {
namespace {

class MemoryVolume : public VolumeSource {
 public:
  explicit MemoryVolume(std::span<const std::byte> bytes) : bytes_(bytes) {}

  MaybeError read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
    // Subtracting cannot wrap, as offset + size could: of 100 bytes, 20 wanted at 90 exceed the 10
    // left.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) {
      return CommandError{"a read past the end of the volume at byte " + std::to_string(offset)};
    }
    // An empty span may hold a null pointer, which memcpy must not get.
    if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return std::nullopt;
  }

  std::uint64_t size() const override { return bytes_.size(); }

 private:
  // Not owned: the caller's bytes must outlive this object.
  std::span<const std::byte> bytes_;
};

}  // namespace

std::unique_ptr<VolumeSource> memory_volume(std::span<const std::byte> bytes) {
  return std::make_unique<MemoryVolume>(bytes);
}

}  // namespace quillmoor::ntfs

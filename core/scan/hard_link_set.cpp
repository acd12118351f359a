#include "core/scan/hard_link_set.hpp"

namespace quillmoor {

std::size_t HardLinkSet::FileKeyHash::operator()(const FileKey& key) const noexcept {
  // Mixes both halves (file numbers of one device often differ only in
  // their low bits) with the 64-bit finaliser of MurmurHash3.
  std::uint64_t h = key.ino ^ (key.dev * 0x9e3779b97f4a7c15ull);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}

bool HardLinkSet::first_sighting(std::uint64_t dev, std::uint64_t ino) {
  const FileKey key{dev, ino};
  Shard& shard = shards_[FileKeyHash{}(key) % SHARDS];
  const std::lock_guard<std::mutex> hold(shard.lock);
  return shard.seen.insert(key).second;
}

}  // namespace quillmoor

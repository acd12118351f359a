#pragma once
// The files of one walk that have more than one name, so that the space such
// a file takes on disk is counted under the first name the walk meets and
// not again under the others.
//
// Threads: one set belongs to one walk and is shared by all of its workers;
// `first_sighting` may be called from any number of them at once. Only files
// with a link count above one ever reach it, so a tree without hard links
// never takes its locks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace quillmoor {

class HardLinkSet {
 public:
  // True for the first call with this (device, file number), false for every
  // later one.
  bool first_sighting(std::uint64_t dev, std::uint64_t ino);

 private:
  struct FileKey {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const FileKey&) const = default;
  };
  struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const noexcept;
  };
  // Split by file number, so workers meeting linked files in different
  // folders seldom wait for one another.
  struct Shard {
    std::mutex lock;
    std::unordered_set<FileKey, FileKeyHash> seen;
  };
  static constexpr std::size_t SHARDS = 16;
  std::array<Shard, SHARDS> shards_;
};

}  // namespace quillmoor

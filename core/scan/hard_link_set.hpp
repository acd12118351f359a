#pragma once
// The names of files with more than one name (hard links) met by one walk
// or one import, so that such a file's disk space is charged once, and to
// the same name every time: the first of its names in path order (component
// by component, byte for byte). Which name a walk meets first depends on
// its workers' timing; path order does not.
//
// Threads: one set belongs to one walk (or import) and is shared by all of
// its workers; `add` may be called from any number of them at once. `settle`
// runs once, after every worker is done, on one thread. Only files with a
// link count above one ever reach it, so a tree without hard links never
// takes its locks.
#include <array>
#include <cstddef>
#include <mutex>

#include "core/scan/scan_node.hpp"
#include "core/scan/scan_tree.hpp"

namespace quillmoor {

class HardLinkSet {
 public:
  // One name of a linked file: `name` is the address of its node's name in
  // the tree's arena. The node itself is given disk size 0; `settle` charges
  // the file.
  void add(const char* name, const LinkedFile& file);

  // Charges each file's disk size (the largest any of its names reported)
  // to its first name in path order below `root`, and to every folder above
  // that name. Returns every name found below `root` with its file, for
  // ScanTree::set_linked_files; names no longer in the tree are dropped.
  LinkedFiles settle(ScanNode& root);

 private:
  // Split by name address, so workers adding at once seldom wait for one
  // another.
  struct Shard {
    std::mutex lock;
    LinkedFiles names;
  };
  static constexpr std::size_t SHARDS = 16;
  std::array<Shard, SHARDS> shards_;
};

}  // namespace quillmoor

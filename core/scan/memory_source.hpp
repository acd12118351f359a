#pragma once
// A ByteSource over bytes already in memory (a file mapped or read whole, a
// fuzzer's input), handed out in reads of any size.
//
// Not thread-safe: a stream belongs to the one thread reading it. The bytes
// are not copied: they must outlive the source.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/scan/byte_stream.hpp"

namespace quillmoor {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, bytes_.size());
    if (n != 0) std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

}  // namespace quillmoor

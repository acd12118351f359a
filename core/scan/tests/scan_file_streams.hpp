#pragma once
// In-memory byte streams for the scan-file tests.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/scan/byte_stream.hpp"

namespace quillmoor::testing {

// Hands out `bytes` in reads of at most `step` bytes (small steps put
// tokens across chunk boundaries).
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes, std::size_t step = 1 << 20) : bytes_(std::move(bytes)), step_(step) {}
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min({capacity, step_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  std::size_t offset() const { return offset_; }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t offset_ = 0;
};

class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  MaybeError write(std::string_view bytes) override {
    out_.append(bytes);
    return std::nullopt;
  }
  MaybeError finish() override {
    finished = true;
    return std::nullopt;
  }
  bool finished = false;

 private:
  std::string& out_;
};

}  // namespace quillmoor::testing

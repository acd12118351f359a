// A terminal here takes UTF-8 and escape sequences as they are: the stream
// only tells a terminal from a file or pipe.
#include <unistd.h>

#include <cstdio>

#include "cli/console_writer.hpp"
#include "core/base/utf8.hpp"

namespace quillmoor {

namespace {

class StandardStream final : public ConsoleStream {
 public:
  explicit StandardStream(int which) : fd_(which), file_(which == 1 ? stdout : stderr) {}
  bool is_console() override { return ::isatty(fd_) != 0; }
  bool enable_escapes() override { return true; }
  void write_units(std::u16string_view units) override { write_bytes(utf16_to_utf8(units)); }
  void write_bytes(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    if (file_ == stderr) std::fflush(file_);
  }

 private:
  int fd_;
  std::FILE* file_;
};

}  // namespace

std::unique_ptr<ConsoleStream> standard_stream(int which) { return std::make_unique<StandardStream>(which); }

}  // namespace quillmoor

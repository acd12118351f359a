// A console is written with WriteConsoleW, which shows any character
// whatever the console's code page; anything else (a file, a pipe, NUL) gets
// the C library's stream, as printf would. The console's mode is shared with
// the shell that started the program: escape processing, when this program
// turned it on, is turned off again on the way out.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "cli/console_writer.hpp"

namespace quillmoor {

namespace {

class StandardStream final : public ConsoleStream {
 public:
  explicit StandardStream(int which)
      : handle_(GetStdHandle(which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)), file_(which == 1 ? stdout : stderr) {}
  StandardStream(const StandardStream&) = delete;
  StandardStream& operator=(const StandardStream&) = delete;
  ~StandardStream() override {
    if (restore_) SetConsoleMode(handle_, mode_);
  }

  bool is_console() override {
    // GetConsoleMode fails on anything but a console; _isatty would also
    // count NUL and other character devices.
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode_) != 0;
  }
  bool enable_escapes() override {
    if ((mode_ & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    if (SetConsoleMode(handle_, mode_ | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) return false;
    restore_ = true;
    return true;
  }
  void write_units(std::u16string_view units) override {
    // Bytes still waiting in the C library's buffer go first.
    std::fflush(file_);
    DWORD written = 0;
    WriteConsoleW(handle_, reinterpret_cast<const wchar_t*>(units.data()), static_cast<DWORD>(units.size()), &written,
                  nullptr);
  }
  void write_bytes(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    if (file_ == stderr) std::fflush(file_);
  }

 private:
  HANDLE handle_;
  std::FILE* file_;
  DWORD mode_ = 0;
  bool restore_ = false;
};

}  // namespace

std::unique_ptr<ConsoleStream> standard_stream(int which) { return std::make_unique<StandardStream>(which); }

}  // namespace quillmoor

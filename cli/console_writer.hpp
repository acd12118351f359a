#pragma once
// Text from the command-line scanner to a person or to a program. On a
// console the text goes as UTF-16 through the console's own call, so every
// character shows whatever the console's code page; redirected to a file or
// pipe, the UTF-8 bytes go as they are, so a script reads exactly what the
// program meant. Escape sequences (the progress line's clear) reach a console
// only when it acts on them, and are dropped otherwise rather than shown as
// "[K".
//
// Threads: the scan's progress lines come from its progress thread while
// the main thread waits for the scan; the main thread writes again only once
// the scan, and with it that thread, has ended, so no two writes overlap. A
// writer's state is fixed when it is made (on the main thread, before the
// scan starts) and only read afterwards.
#include <cstddef>
#include <memory>
#include <string_view>

namespace quillmoor {

// One standard stream as the system offers it; a fake in the tests.
class ConsoleStream {
 public:
  virtual ~ConsoleStream() = default;
  // Whether the stream is a console window, not a file, pipe or device.
  virtual bool is_console() = 0;
  // Asks the console to act on escape sequences; false when it cannot.
  virtual bool enable_escapes() = 0;
  virtual void write_units(std::u16string_view units) = 0;
  virtual void write_bytes(std::string_view bytes) = 0;
};

class ConsoleWriter {
 public:
  // Most UTF-16 units one console call is given: old consoles refuse long
  // writes outright.
  static constexpr std::size_t MAX_UNITS = 4096;

  explicit ConsoleWriter(std::unique_ptr<ConsoleStream> stream);
  bool is_console() const { return console_; }
  // `text` is UTF-8 (names already made readable); anything else shows as
  // U+FFFD on a console and goes unchanged elsewhere.
  void write(std::string_view text);

 private:
  std::unique_ptr<ConsoleStream> stream_;
  bool console_;
  bool escapes_;
};

// The process's standard output and error, made on first use.
ConsoleWriter& standard_output();
ConsoleWriter& standard_error();

// The system's stream for standard output (1) or error (2); in
// console_stream_linux.cpp and console_stream_win.cpp.
std::unique_ptr<ConsoleStream> standard_stream(int which);

}  // namespace quillmoor

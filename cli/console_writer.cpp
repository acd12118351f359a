#include "cli/console_writer.hpp"

#include <string>

#include "core/base/utf8.hpp"

namespace quillmoor {

namespace {

// `text` without its escape sequences: a control sequence (ESC [ parameters
// intermediates final) goes whole, any other escape loses its ESC.
std::string without_escapes(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      kept += text[i];
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != '[') continue;
    std::size_t end = i + 2;
    while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F) ++end;
    // The final byte ends the sequence; a sequence cut short takes the rest.
    i = end < text.size() && text[end] >= 0x40 && text[end] <= 0x7E ? end : end - 1;
  }
  return kept;
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

ConsoleWriter::ConsoleWriter(std::unique_ptr<ConsoleStream> stream)
    : stream_(std::move(stream)), console_(stream_->is_console()), escapes_(console_ && stream_->enable_escapes()) {}

void ConsoleWriter::write(std::string_view text) {
  if (!console_) {
    stream_->write_bytes(text);
    return;
  }
  const std::u16string units = utf8_to_utf16(escapes_ ? std::string(text) : without_escapes(text));
  std::u16string_view rest(units);
  while (!rest.empty()) {
    std::size_t count = rest.size() < MAX_UNITS ? rest.size() : MAX_UNITS;
    // A pair of surrogates is one character: never split between calls.
    if (count < rest.size() && is_high_surrogate(rest[count - 1])) --count;
    stream_->write_units(rest.substr(0, count));
    rest.remove_prefix(count);
  }
}

ConsoleWriter& standard_output() {
  static ConsoleWriter writer(standard_stream(1));
  return writer;
}

ConsoleWriter& standard_error() {
  static ConsoleWriter writer(standard_stream(2));
  return writer;
}

}  // namespace quillmoor

#include "core/base/native_text.hpp"

#include "core/base/utf8.hpp"

namespace quillmoor {
namespace {

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The code point of the valid sequence of `n` bytes at s[i].
char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
  const char32_t b0 = byte_at(s, i);
  if (n == 1) return b0;
  char32_t cp = b0 & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte_at(s, i + k) & 0x3F);
  return cp;
}

void append_escape(std::string& out, unsigned char byte) { append_utf8(out, ESCAPE_BASE + byte); }

// A surrogate spelled as three bytes (ED A0..BF 80..BF): what WTF-8 keeps of
// an unpaired UTF-16 unit. Returns the unit, or 0 when the bytes are not one.
char32_t surrogate_at(std::string_view s, std::size_t i) {
  if (i + 3 > s.size() || byte_at(s, i) != 0xED) return 0;
  const unsigned char b1 = byte_at(s, i + 1), b2 = byte_at(s, i + 2);
  if (b1 < 0xA0 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF) return 0;
  return 0xD000 | (static_cast<char32_t>(b1 & 0x3F) << 6) | (b2 & 0x3F);
}

}  // namespace

std::string to_wire(std::string_view native) {
  std::string out;
  out.reserve(native.size());
  for (std::size_t i = 0; i < native.size();) {
    const std::size_t n = utf8_sequence_length(native, i);
    if (n == 0) {
      append_escape(out, byte_at(native, i));
      ++i;
      continue;
    }
    if (n == 4 && decode_at(native, i, n) >= ESCAPE_FIRST) {
      // A real code point from the escapes' own range: escaped byte by byte,
      // so it cannot be taken for the single byte its escape would mean.
      for (std::size_t k = 0; k < n; ++k) append_escape(out, byte_at(native, i + k));
    } else {
      out.append(native.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::optional<NativePath> from_wire(std::string_view wire, NativeForm form) {
  std::string native;
  native.reserve(wire.size());
  for (std::size_t i = 0; i < wire.size();) {
    const std::size_t n = utf8_sequence_length(wire, i);
    if (n == 0) return std::nullopt;
    const char32_t cp = decode_at(wire, i, n);
    if (cp == 0) return std::nullopt;
    if (cp >= ESCAPE_FIRST && cp <= ESCAPE_LAST) {
      native += static_cast<char>(static_cast<unsigned char>(cp - ESCAPE_BASE));
    } else {
      native.append(wire.substr(i, n));
    }
    i += n;
  }
  // Escapes that spell valid text ("é" as two escaped bytes) would be a
  // second name for the same item: only the one spelling to_wire makes is
  // accepted.
  if (to_wire(native) != wire) return std::nullopt;
  if (form == NativeForm::wtf8 && !is_wtf8(native)) return std::nullopt;
  return NativePath(std::move(native));
}

std::string to_display(std::string_view native) { return sanitize_utf8(native); }

bool is_wtf8(std::string_view native) {
  for (std::size_t i = 0; i < native.size();) {
    const std::size_t n = utf8_sequence_length(native, i);
    if (n != 0) {
      i += n;
      continue;
    }
    const char32_t unit = surrogate_at(native, i);
    if (unit == 0) return false;
    // A high half followed by a low half is one code point, which WTF-8
    // spells as one four-byte sequence, never as two halves.
    const char32_t next = surrogate_at(native, i + 3);
    if (unit <= 0xDBFF && next >= 0xDC00) return false;
    i += 3;
  }
  return true;
}

}  // namespace quillmoor

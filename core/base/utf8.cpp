/*
 * Checks, repairs and converts text between UTF-8, WTF-8 and UTF-16. utf8_sequence_length decides
 * what counts as valid, and the checking, sanitizing and decoding functions step through their
 * input by its answer. Both UTF-16 encoders share encode_utf16 and differ only in what becomes of
 * a lone surrogate. Decoding first builds a clean byte string and then turns it into units, so the
 * second step needs no checks of its own.
 */
#include "core/base/utf8.hpp"

namespace quillmoor {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

}  // namespace

// The caller must pass i < bytes.size(), since the lead byte is read before any length check.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char b0 = at(i);
  const std::size_t left = bytes.size() - i;
  if (b0 < 0x80) return 1;
  auto cont = [&](std::size_t k) { return k < bytes.size() && (at(k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(i + 1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
    const unsigned char b1 = at(i + 1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b0 == 0xED && b1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    const unsigned char b1 = at(i + 1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  // Left over are bytes that cannot lead a sequence: stray continuations 80..BF, C0 and C1 (always
  // overlong), and F5 and up.
  return 0;
}

// The lead byte carries the top bits and each further byte six more: U+00E9 gives C0|03 = C3, then
// 80|29 = A9. The value is not checked, which is how a surrogate gets its three WTF-8 bytes.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Fast path over ASCII, which is nearly every name.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = utf8_sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_sanitized_utf8(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    // One U+FFFD per maximal subpart: the lead byte plus the continuation
    // bytes that could still have begun a valid sequence (the Unicode
    // recommendation, so "\xC0\xAF" gives two and "\xE2\x82" one).
    out.append(REPLACEMENT);
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    std::size_t want = 1;
    // lo and hi bound the second byte, using the same limits as utf8_sequence_length: after ED it
    // must be 80..9F, so in ED A0 80 the A0 ends the subpart at once and three U+FFFD result.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      want = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      want = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      want = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    std::size_t j = i + 1;
    while (j < bytes.size() && j < i + want) {
      const auto b = static_cast<unsigned char>(bytes[j]);
      if (b < lo || b > hi) break;
      // Only the second byte has a narrowed range; later ones may be any continuation byte.
      lo = 0x80;
      hi = 0xBF;
      ++j;
    }
    // j is at least i + 1, so the loop always advances. The byte that broke the subpart is not
    // skipped: it is examined next as a possible lead.
    i = j;
  }
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_sanitized_utf8(out, bytes);
  return out;
}

namespace {

// Pairs surrogates into code points; a lone surrogate is replaced by U+FFFD
// or, for WTF-8, kept as its own code point.
std::string encode_utf16(std::u16string_view units, bool keep_lone_surrogates) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      char32_t lo = units[++i];
      // Each half carries ten bits: D83D DE00 gives 10000 + (3D << 10) + 200 = U+1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    } else if (u >= 0xD800 && u <= 0xDFFF && !keep_lone_surrogates) {
      out.append(REPLACEMENT);
      continue;
    }
    append_utf8(out, u);
  }
  return out;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) { return encode_utf16(units, false); }

std::string utf16_to_wtf8(std::u16string_view units) { return encode_utf16(units, true); }

// Sanitizing first turns encoded surrogates into U+FFFD, so the WTF-8 decoder finds none to keep.
std::u16string utf8_to_utf16(std::string_view text) { return wtf8_to_utf16(sanitize_utf8(text)); }

std::u16string wtf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::string clean;
  clean.reserve(text.size());
  // Lone surrogates (ED A0..BF 80..BF) are kept as they are; anything else
  // that is not UTF-8 becomes U+FFFD.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // Must come before the general check, which returns 0 for an encoded surrogate and would have
    // it replaced.
    if (i + 3 <= text.size() && b(i) == 0xED && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF && b(i + 2) >= 0x80 &&
        b(i + 2) <= 0xBF) {
      clean.append(text.substr(i, 3));
      i += 3;
      continue;
    }
    std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      // Gathers the whole bad run before sanitizing, so a truncated E2 82 gives one U+FFFD rather
      // than two. An ED ends the run because it may begin a surrogate that has to be kept.
      std::size_t j = i + 1;
      while (j < text.size() && utf8_sequence_length(text, j) == 0 && b(j) != 0xED) ++j;
      append_sanitized_utf8(clean, text.substr(i, j - i));
      i = j;
      continue;
    }
    clean.append(text.substr(i, n));
    i += n;
  }
  // clean holds only complete sequences and three-byte surrogates, so the lead byte alone tells
  // the length and the bytes after it are sure to exist.
  for (std::size_t i = 0; i < clean.size();) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(clean[k])); };
    char32_t cp;
    if (b(i) < 0x80) {
      cp = b(i);
      i += 1;
    } else if (b(i) < 0xE0) {
      cp = ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
      i += 2;
    } else if (b(i) < 0xF0) {
      cp = ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
      i += 3;
    } else {
      cp = ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
      i += 4;
    }
    if (cp >= 0x10000) {
      // Splits a code point beyond 16 bits into a pair: 1F600 less 10000 is F600, whose top ten
      // bits 3D give D83D and low ten 200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace quillmoor

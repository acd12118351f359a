#pragma once
// Turning file-system names into the UTF-8 the page reads. Linux names are
// arbitrary bytes and Windows names arbitrary UTF-16 code units; anything that
// is not valid text becomes U+FFFD, so a hostile name can never produce
// invalid JSON, yet every entry keeps a visible name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor {

bool is_valid_utf8(std::string_view bytes);
// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when the
// bytes there are not one (overlong forms, surrogates and values above
// U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);
// Appends the UTF-8 (or, for a surrogate, WTF-8) encoding of `cp`.
void append_utf8(std::string& out, char32_t cp);
// Appends `bytes` to `out`, each maximal invalid subsequence replaced by U+FFFD.
void append_sanitized_utf8(std::string& out, std::string_view bytes);
std::string sanitize_utf8(std::string_view bytes);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);
std::u16string utf8_to_utf16(std::string_view text);
// The inverse of utf16_to_wtf8: lone surrogates come back as the units they
// were; other bytes that are not UTF-8 become U+FFFD.
std::u16string wtf8_to_utf16(std::string_view text);
// Like utf16_to_utf8, but an unpaired surrogate is encoded as its own code
// point (WTF-8) instead of being replaced, so the result is never mistaken
// for a different, valid name: it simply fails any UTF-8 check.
std::string utf16_to_wtf8(std::u16string_view units);

}  // namespace quillmoor

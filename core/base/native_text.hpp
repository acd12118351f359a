#pragma once
// Names and paths as the file system spells them, and the two texts the core
// makes of them for the page.
//
// Native: inside the core every name and path is the file system's own
// spelling. On Linux that is the raw bytes the kernel hands out (anything but
// '/' and NUL, not necessarily UTF-8); on Windows it is the WTF-8 form of the
// UTF-16 names, where an unpaired surrogate is kept as its own code point.
// Scan trees store native names, and the file system is only ever called
// with native paths.
//
// Wire (identity): what paths look like in JSON. Valid UTF-8 is left as it
// is. Every byte that is not part of a valid UTF-8 sequence, and every byte
// of a code point in ESCAPE_FIRST..ESCAPE_LAST (the last 128 code points of
// the last private-use plane, which is where the escapes live), is written
// as the single code point ESCAPE_BASE + byte. So the wire text is always
// valid UTF-8, `from_wire` gives back exactly the bytes `to_wire` was given,
// and two different items can never share one wire path: a name with an
// invalid byte and a name with a real U+FFFD at that place stay apart.
//
// Display: for reading only. Invalid bytes show as U+FFFD (one per maximal
// invalid subpart). Display text is never used to find anything.
//
// The two are kept apart by type: NativePath is what the file-system layer
// and the tree lookups take, and only from_wire makes one from page input.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmoor {

inline constexpr char32_t ESCAPE_BASE = 0x10FF00;
inline constexpr char32_t ESCAPE_FIRST = 0x10FF80;
inline constexpr char32_t ESCAPE_LAST = 0x10FFFF;

// How a platform's native names are formed: free bytes (Linux) or WTF-8
// (Windows), which rules out bytes no UTF-16 name can produce.
enum class NativeForm : unsigned char { bytes, wtf8 };

#ifdef _WIN32
inline constexpr NativeForm NATIVE_FORM = NativeForm::wtf8;
#else
inline constexpr NativeForm NATIVE_FORM = NativeForm::bytes;
#endif

// A path in the file system's own spelling. Made from page input only by
// from_wire; made from the system's own data (the command line, the mount
// table, a tree) by the explicit constructor.
class NativePath {
 public:
  NativePath() = default;
  explicit NativePath(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  bool empty() const { return bytes_.empty(); }

  bool operator==(const NativePath&) const = default;

 private:
  std::string bytes_;
};

// Native bytes to wire text (always valid UTF-8).
std::string to_wire(std::string_view native);
// Wire text back to the native path it was made from. Nothing when the text
// is not valid UTF-8, holds a NUL, is not the exact text to_wire makes of
// the result (so every item has one spelling only), or (wtf8) decodes to
// bytes no UTF-16 name has.
std::optional<NativePath> from_wire(std::string_view wire, NativeForm form = NATIVE_FORM);

// Native bytes to readable text, U+FFFD where the bytes are not text.
std::string to_display(std::string_view native);

// Whether `native` is well-formed WTF-8: valid UTF-8 plus lone surrogates,
// but no surrogate pair spelled as two lone halves.
bool is_wtf8(std::string_view native);

}  // namespace quillmoor

// Paths between the page and the core: the wire text of native names and
// the path rules that compare and join them. Each input is read both as
// native bytes and as wire text a page might send, and split in two at its
// first NUL for the rules that take a base and a path.
//
// Properties: to_wire always gives valid UTF-8 that from_wire turns back
// into the same bytes (NUL aside, which no path holds); from_wire accepts a
// text only if it is the one spelling to_wire makes; the WTF-8 form accepts
// exactly the well-formed WTF-8 names; display text is valid UTF-8; every
// path lies below itself with no names left over, and a name joined to a
// path is found again below it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/native_text.hpp"
#include "core/base/utf8.hpp"
#include "core/views/path_rules.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace quillmoor;

void check_native_text(std::string_view text) {
  const std::string wire = to_wire(text);
  FUZZ_CHECK(is_valid_utf8(wire));
  FUZZ_CHECK(is_valid_utf8(to_display(text)));
  const bool has_nul = text.find('\0') != std::string_view::npos;
  const std::optional<NativePath> back = from_wire(wire, NativeForm::bytes);
  FUZZ_CHECK(back.has_value() == !has_nul);
  if (back) FUZZ_CHECK(back->bytes() == text);
  const std::optional<NativePath> back_wtf8 = from_wire(wire, NativeForm::wtf8);
  FUZZ_CHECK(back_wtf8.has_value() == (!has_nul && is_wtf8(text)));
  if (back_wtf8) FUZZ_CHECK(back_wtf8->bytes() == text);

  // The same bytes as a page's text: one spelling per item.
  for (NativeForm form : {NativeForm::bytes, NativeForm::wtf8}) {
    if (std::optional<NativePath> native = from_wire(text, form)) {
      FUZZ_CHECK(is_valid_utf8(text));
      FUZZ_CHECK(to_wire(native->bytes()) == text);
    }
  }
}

// Whether `name` is a single name under `rules`, which join_path then adds
// as one component.
bool is_plain_name(std::string_view name, PathRules rules) {
  if (name.empty() || name == "." || name.find('/') != std::string_view::npos) return false;
  if (rules == PathRules::windows) {
    if (name.find('\\') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
  }
  return true;
}

void check_path_rules(std::string_view base, std::string_view path, PathRules rules) {
  const PathComponents parts = split_path(path, rules);
  for (std::string_view name : parts.names) {
    FUZZ_CHECK(is_plain_name(name, rules) || (rules == PathRules::windows && name.size() >= 2 && name[1] == ':'));
  }

  const auto self = relative_names(path, path, rules);
  FUZZ_CHECK(self.has_value() && self->empty());
  if (auto below = relative_names(base, path, rules)) {
    FUZZ_CHECK(below->size() <= parts.names.size());
  }

  const std::string rooted = with_drive_root(path, rules);
  FUZZ_CHECK(with_drive_root(rooted, rules) == rooted);
  if (is_absolute(path, rules)) FUZZ_CHECK(is_absolute(rooted, rules));

  if (is_plain_name(base, rules)) {
    const std::string joined = join_path(rooted, base, rules);
    const auto names = relative_names(rooted, joined, rules);
    FUZZ_CHECK(names.has_value());
    FUZZ_CHECK(names->size() == 1 && names->front() == base);
  }

  if (rules == PathRules::windows) {
    // A path already in a device form ("\\?\", "\\.\", either separator)
    // comes back as it was; any other comes back normalised under "\\?\".
    if (std::optional<std::string> extended = extended_length_form(path); extended && *extended != path) {
      FUZZ_CHECK(extended->starts_with("\\\\?\\"));
      FUZZ_CHECK(extended->find('/') == std::string::npos);
      FUZZ_CHECK(extended->find("\\\\", 1) == std::string::npos);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_native_text(text);

  const std::size_t cut = text.find('\0');
  const std::string_view base = text.substr(0, cut);
  const std::string_view path = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  for (PathRules rules : {PathRules::posix, PathRules::windows}) check_path_rules(base, path, rules);
  return 0;
}

#include "core/desktop/windows_names.hpp"

#include <algorithm>
#include <array>

#include "core/views/path_rules.hpp"

namespace quillmoor {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// The names Win32 turns into devices. Whatever follows the first dot does not
// matter, nor do blanks before it: "nul.txt" and "CON .log" are devices too.
// The superscript digits count as digits (UTF-8 of U+00B9, U+00B2, U+00B3).
bool is_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (same_letters(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3);
  if (!same_letters(stem, "COM") && !same_letters(stem, "LPT")) return false;
  const std::string_view digit = base.substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Characters no Win32 name holds: the shell reads "*" and "?" as patterns and
// the others are refused or read as something else before a name is looked up.
bool has_reserved_character(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return (c >= 1 && c < 32) || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
  });
}

}  // namespace

NameReach windows_name_reach(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("\\/:\0", 4)) != name.npos) {
    return NameReach::not_a_name;
  }
  if (name.back() == '.' || name.back() == ' ' || is_device_name(name) || has_reserved_character(name)) {
    return NameReach::extended_only;
  }
  return NameReach::plain;
}

std::optional<std::string> plain_windows_form(std::string_view path) {
  std::string plain;
  if (path.starts_with("\\\\?\\UNC\\")) {
    plain = "\\\\" + std::string(path.substr(8));
  } else if (path.starts_with("\\\\?\\")) {
    plain = std::string(path.substr(4));
  } else {
    plain = std::string(path);
  }
  if (plain.starts_with("\\\\.\\") || plain.starts_with("\\\\?\\") || !is_absolute(plain, PathRules::windows)) {
    return std::nullopt;
  }
  return plain;
}

std::optional<NameReach> windows_path_reach(std::string_view path) {
  const std::optional<std::string> plain = plain_windows_form(path);
  if (!plain) return std::nullopt;
  NameReach least = NameReach::plain;
  for (std::string_view name : split_path(*plain, PathRules::windows).names) {
    const NameReach reach = windows_name_reach(name);
    if (reach == NameReach::not_a_name) return std::nullopt;
    if (reach == NameReach::extended_only) least = reach;
  }
  return least;
}

}  // namespace quillmoor

/*
 * Turns the desktop's locale names into the language tags a page reads, with ASCII character
 * checks alone. `language_tags` hands each name to `language_tag`, which answers an empty string
 * for whatever it can't turn into a tag, and leaves out those and repeats.
 */
#include "app/session/preferred_languages.hpp"

#include <algorithm>
#include <cstddef>

namespace quillmoor {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string language_tag(std::string_view locale_name) {
  // language[_territory][.codeset][@modifier]
  const std::size_t cut = locale_name.find_first_of(".@");
  const std::string_view base = locale_name.substr(0, cut);
  if (base.empty() || base == "C" || base == "POSIX") return {};

  std::string tag;
  std::size_t part_start = 0;
  // Runs one step past the end so that the last part is closed like the others: in "ru_RU" the
  // parts end at 2 and 5. A doubled or trailing separator leaves an empty part, which refuses the
  // whole name.
  for (std::size_t i = 0; i <= base.size(); ++i) {
    if (i < base.size() && base[i] != '_' && base[i] != '-') continue;
    const std::string_view part = base.substr(part_start, i - part_start);
    const bool first = part_start == 0;
    if (part.empty() || part.size() > 8) return {};
    if (!std::all_of(part.begin(), part.end(), [&](char c) { return is_alpha(c) || (!first && is_digit(c)); })) {
      return {};
    }
    if (first && part.size() < 2) return {};
    if (!first) tag += '-';
    // The language in lower case; a two-letter region in upper case; others as given.
    for (char c : part) tag += first ? lower(c) : (part.size() == 2 ? upper(c) : c);
    part_start = i + 1;
  }
  return tag;
}

std::vector<std::string> language_tags(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const std::string& name : locale_names) {
    std::string tag = language_tag(name);
    // "ru_RU.UTF-8" and "ru_RU" both give "ru-RU"; the first one stays, so the order of preference
    // holds.
    if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
    tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace quillmoor

/*
 * Reads and rewrites CSS font lists by plain text search. One walker finds each list's value and
 * its offset, a splitter cuts that value at commas, and each piece is classed as a keyword or a
 * family name. Collecting names and dropping them share this walk, so a name found by the one
 * matches in the other. The pieces are views into the caller's sheet, which must outlive them.
 */
#include "app/linux/font_lists.hpp"

#include <array>
#include <cctype>
#include <vector>

namespace quillmoor {
namespace {

constexpr std::string_view PROPERTY = "font-family:";

// Generic families and the keywords a list may be instead: never looked up,
// always kept.
constexpr std::array<std::string_view, 18> KEYWORDS = {
    "serif",    "sans-serif",    "monospace",    "cursive",    "fantasy", "system-ui",
    "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded", "emoji",   "math",
    "fangsong", "inherit",       "initial",      "unset",      "revert",  "revert-layer"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

/** One entry of a list as written, and the family it names (empty for a keyword). */
struct Entry {
  std::string_view written;
  std::string family;
};

Entry entry_of(std::string_view written) {
  written = trim(written);
  // Quotes are tested before keywords, so a quoted "serif" counts as a family. The size check
  // stops a lone quote from serving as both ends, where size() - 2 would wrap around.
  if (written.size() >= 2 && (written.front() == '"' || written.front() == '\'') && written.back() == written.front()) {
    return {written, std::string(written.substr(1, written.size() - 2))};
  }
  for (std::string_view keyword : KEYWORDS) {
    // Only this comparison ignores case; a family keeps its spelling, so lookups in `missing` are
    // case-sensitive.
    if (lower(written) == keyword) return {written, {}};
  }
  return {written, std::string(written)};
}

/** Calls `list` with the offset and text of each `font-family` value, up to `;`, `}` or a priority. */
template <typename F>
void for_each_list(std::string_view css, F&& list) {
  std::size_t at = 0;
  while ((at = css.find(PROPERTY, at)) != std::string_view::npos) {
    const std::size_t start = at + PROPERTY.size();
    std::size_t end = css.find_first_of(";}!", start);
    if (end == std::string_view::npos) end = css.size();
    list(start, css.substr(start, end - start));
    at = end;
  }
}

std::vector<Entry> entries_of(std::string_view value) {
  std::vector<Entry> entries;
  std::size_t from = 0;
  // With <=, an empty value or a trailing comma still yields a last, empty entry. For
  // "Inter,serif" `from` goes 0, 6, 12 and stops past the size of 11.
  while (from <= value.size()) {
    std::size_t comma = value.find(',', from);
    if (comma == std::string_view::npos) comma = value.size();
    entries.push_back(entry_of(value.substr(from, comma - from)));
    from = comma + 1;
  }
  return entries;
}

}  // namespace

std::set<std::string> named_font_families(std::string_view css) {
  std::set<std::string> families;
  for_each_list(css, [&](std::size_t, std::string_view value) {
    for (const Entry& e : entries_of(value)) {
      if (!e.family.empty()) families.insert(e.family);
    }
  });
  return families;
}

std::string without_font_families(std::string_view css, const std::set<std::string>& missing) {
  if (missing.empty()) return std::string(css);
  std::string out;
  out.reserve(css.size());
  std::size_t copied = 0;
  for_each_list(css, [&](std::size_t start, std::string_view value) {
    std::string kept;
    bool dropped = false;
    for (const Entry& e : entries_of(value)) {
      if (!e.family.empty() && missing.contains(e.family)) {
        dropped = true;
        continue;
      }
      if (!kept.empty()) kept += ',';
      kept += e.written;
    }
    // Returning here leaves `copied` where it was, so this list goes out verbatim, spaces
    // included, with the next stretch.
    if (!dropped || kept.empty()) return;
    // For "a{font-family:Inter,serif}" without Inter, start is 14: bytes 0 to 13 are copied,
    // "serif" is added, and `copied` becomes 14 + 11 = 25, leaving "}" for the final append.
    out.append(css.substr(copied, start - copied));
    out += kept;
    copied = start + value.size();
  });
  out.append(css.substr(copied));
  return out;
}

std::set<std::string> missing_font_families(std::string_view css,
                                            const std::function<bool(const std::string&)>& installed) {
  std::set<std::string> missing;
  for (const std::string& family : named_font_families(css)) {
    if (!installed(family)) missing.insert(family);
  }
  return missing;
}

}  // namespace quillmoor

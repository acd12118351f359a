/*
 * Decides from the text alone whether a URL may be opened: the whole URL is scanned for forbidden
 * characters first, then one matching form is enough.
 */
#include "app/session/url_policy.hpp"

namespace quillmoor {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches_form(std::string_view url, std::string_view form) {
  // A form without a trailing star matches nothing, not even an identical URL.
  if (form.empty() || form.back() != '*') return false;
  std::string_view prefix = form.substr(0, form.size() - 1);
  if (url.size() <= prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(url[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

bool is_openable_url(std::string_view url, const std::vector<std::string>& forms) {
  // As unsigned char, bytes from 0x80 up stay above the 0x20 limit instead of turning negative and
  // being refused.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  for (const auto& form : forms) {
    if (matches_form(url, form)) return true;
  }
  return false;
}

}  // namespace quillmoor

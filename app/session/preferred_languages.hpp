#pragma once
// The user's preferred languages as the desktop reports them, turned into the
// language tags a web page expects. GLib lists locale names in the order of
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG, each followed by its shorter forms
// ("ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru", ..., "C"); the page reads tags
// such as "ru-RU". Pure, so it is tested without a desktop.
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// One locale name as a language tag: the codeset (".UTF-8") and modifier
// ("@euro") dropped, "_" written "-", the language in lower case and a
// two-letter region in upper case. Empty for "C", "POSIX" and anything that
// is not a locale name.
std::string language_tag(std::string_view locale_name);

// The tags of locale names in their order, each once, without the empty ones.
std::vector<std::string> language_tags(const std::vector<std::string>& locale_names);

}  // namespace quillmoor

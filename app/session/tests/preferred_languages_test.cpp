/*
 * Pins how locale names become language tags: language_tag converts a single name and gives an
 * empty string for an unusable one, and language_tags converts a whole preference list, leaving
 * those out.
 */
#include "app/session/preferred_languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoor {
namespace {

TEST(PreferredLanguages, TagOfOneLocaleName) {
  struct Case {
    const char* name;
    const char* tag;
  };
  // Encoding and modifier are cut, the language is lowered and the region raised, so pt_br gives
  // pt-BR. Digits pass as a region (es_419) but not as a language.
  const Case cases[] = {
      {"ru_RU.UTF-8", "ru-RU"},
      {"ru_RU", "ru-RU"},
      {"ru.UTF-8", "ru"},
      {"ru", "ru"},
      {"de_DE@euro", "de-DE"},
      {"sr_RS.UTF-8@latin", "sr-RS"},
      {"pt_br", "pt-BR"},
      {"EN_us", "en-US"},
      {"es_419", "es-419"},
      {"ast_ES", "ast-ES"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"", ""},
      {".UTF-8", ""},
      {"x", ""},      // no one-letter languages
      {"en_", ""},    // an empty part
      {"en_U$", ""},  // not a locale name
      {"12_RU", ""},  // a language is letters only
      {"en US", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(language_tag(c.name), c.tag) << c.name;
}

TEST(PreferredLanguages, KeepsGlibOrderDropsCAndRepeats) {
  // What g_get_language_names gives for LANGUAGE=ru:en with LANG=en_GB.UTF-8.
  const std::vector<std::string> names = {"ru", "en", "en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C.UTF-8", "C"};
  // en_GB.UTF-8 and en_GB both become en-GB, and the later en forms repeat one already kept, so
  // eight names leave three tags, each where it first appeared.
  EXPECT_EQ(language_tags(names), (std::vector<std::string>{"ru", "en", "en-GB"}));

  const std::vector<std::string> lang_only = {"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru", "C"};
  EXPECT_EQ(language_tags(lang_only), (std::vector<std::string>{"ru-RU", "ru"}));

  EXPECT_TRUE(language_tags({"C", "POSIX"}).empty());
  EXPECT_TRUE(language_tags({}).empty());
}

}  // namespace
}  // namespace quillmoor

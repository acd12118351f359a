/*
 * Checks how the webview's data and cache folders are derived from environment variables, and
 * which cache folders the profile then names. The lookup is passed in as a function over a map, so
 * the cases neither read nor change the real environment.
 */
#include "app/session/webview_profile.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quillmoor {
namespace {

TEST(WebviewProfile, FollowsTheXdgFoldersAndFallsBackToHome) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Env env;
    std::optional<std::pair<std::string, std::string>> dirs;  // data, cache
  };
  const std::string id = "dev.tamsel.quillmoor";
  // Each folder is resolved on its own, but one failure voids the whole profile: with only
  // XDG_DATA_HOME=/d the data folder is known, the cache folder has no HOME to fall back on, and
  // the result is empty.
  const Case cases[] = {
      {"home only", {{"HOME", "/home/u"}}, std::pair{"/home/u/.local/share/" + id, "/home/u/.cache/" + id}},
      {"xdg set",
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}},
       std::pair{"/d/" + id, "/c/" + id}},
      {"relative xdg ignored",
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CACHE_HOME", ""}},
       std::pair{"/home/u/.local/share/" + id, "/home/u/.cache/" + id}},
      {"xdg without home", {{"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}}, std::pair{"/d/" + id, "/c/" + id}},
      {"nothing", {}, std::nullopt},
      {"relative home", {{"HOME", "home"}}, std::nullopt},
      {"cache undeterminable", {{"XDG_DATA_HOME", "/d"}}, std::nullopt},
      {"home not text", {{"HOME", "/home/\xff\xfe"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto profile = webview_profile_from(lookup, id);
    // ASSERT rather than EXPECT: past this point both sides are known to agree, so `c.dirs` may be
    // dereferenced whenever `profile` holds a value.
    ASSERT_EQ(profile.has_value(), c.dirs.has_value()) << c.what;
    if (!profile) continue;
    EXPECT_EQ(profile->data_dir, c.dirs->first) << c.what;
    EXPECT_EQ(profile->cache_dir, c.dirs->second) << c.what;
  }
}

TEST(WebviewProfile, NamesThreeCacheFoldersInsideTheProfile) {
  WebviewProfile profile{"/d/id", "/c/id"};
  auto folders = profile.cache_folders();
  ASSERT_EQ(folders.size(), 3u);
  for (const auto& f : folders) {
    // Comparing the direct parent also rejects a profile folder itself and anything nested deeper.
    const auto parent = f.parent_path();
    EXPECT_TRUE(parent == profile.data_dir || parent == profile.cache_dir) << f;
  }
}

}  // namespace
}  // namespace quillmoor

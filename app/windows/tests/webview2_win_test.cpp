// Which embedded file a WebView2 request for the app's origin names.
#include "app/windows/webview2_win.hpp"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

TEST(Webview2AssetPath, OnlyTheOriginsOwnAddressesNameAnAsset) {
  constexpr std::string_view ORIGIN = "https://quillmoor.localhost/";
  struct Case {
    std::string_view url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"https://quillmoor.localhost/", "/index.html"},
      {"https://quillmoor.localhost/?lang=ru", "/index.html"},
      {"https://quillmoor.localhost/index.html#top", "/index.html"},
      {"https://quillmoor.localhost/assets/index-B55vTki9.js", "/assets/index-B55vTki9.js"},
      {"https://quillmoor.localhost/assets/a.css?x=1#y", "/assets/a.css"},
      // Not normalised: the table has no such path, so it is a 404.
      {"https://quillmoor.localhost/assets/../index.html", "/assets/../index.html"},
      {"https://quillmoor.localhostx/index.html", std::nullopt},
      {"http://quillmoor.localhost/index.html", std::nullopt},
      {"https://example.org/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_path_for(c.url, ORIGIN, "index.html"), c.path) << c.url;
}

}  // namespace
}  // namespace quillmoor

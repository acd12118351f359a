/*
 * Checks `serve_asset` against a small table built in memory: a packed file must come back whole
 * with its media type, and an unknown path or unusable stored bytes must give an error status. The
 * fixture packs two texts with Brotli and adds two entries that can't be served, so no embedded
 * bundle is needed.
 */
#include "app/session/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoor {
namespace {

// `size` goes in as the room in `out` and comes back as the bytes written, so the final resize
// drops the unused tail.
std::vector<unsigned char> pack(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

const std::string HTML = "<!doctype html><title>t</title><script type=module src=/assets/a.js></script>";
const std::string SCRIPT = "console.log('a');";
const std::string CSP = "default-src 'self'";

// Members are initialised from top to bottom: `entries` reads the packed vectors and `table` reads
// `entries`, so this order must stay.
struct Fixture {
  std::vector<unsigned char> html = pack(HTML);
  std::vector<unsigned char> script = pack(SCRIPT);
  std::vector<unsigned char> broken = {0x1b, 0x03, 0x00, 0x00};
  std::vector<EmbeddedAsset> entries = {
      {"/index.html", "text/html", html, HTML.size()},
      {"/assets/a.js", "text/javascript", script, SCRIPT.size()},
      {"/short.js", "text/javascript", script, SCRIPT.size() - 1},  // recorded size is wrong
      {"/broken.css", "text/css", broken, 10},
  };
  AssetTable table{entries};
};

std::string header(const AssetResponse& r, const std::string& name) {
  for (const auto& [key, value] : r.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

TEST(AssetServer, ServesEachFileDecompressedWithItsMediaType) {
  Fixture f;
  auto page = serve_asset(f.table, "/index.html", CSP);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.media_type, "text/html");
  EXPECT_EQ(page.body, HTML);
  auto script = serve_asset(f.table, "/assets/a.js", CSP);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.media_type, "text/javascript");
  EXPECT_EQ(script.body, SCRIPT);
}

TEST(AssetServer, OnlyTheHtmlAnswerCarriesThePolicy) {
  Fixture f;
  EXPECT_EQ(header(serve_asset(f.table, "/index.html", CSP), "Content-Security-Policy"), CSP);
  EXPECT_EQ(header(serve_asset(f.table, "/assets/a.js", CSP), "Content-Security-Policy"), "<absent>");
}

// Near misses of a stored path: other case, extra slashes, dot segments, a missing slash. Even "/"
// is a 404, as the lookup falls back to no index page.
TEST(AssetServer, LooksPathsUpExactly) {
  Fixture f;
  for (const char* path : {"/INDEX.HTML", "/index.html/", "//index.html", "/./index.html", "index.html",
                           "/assets/../index.html", "/index.htm", "", "/"}) {
    auto r = serve_asset(f.table, path, CSP);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), "<absent>") << path;
  }
}

// "/short.js" unpacks well, but to 17 bytes where its entry records 16; the mismatch alone must
// give 500.
TEST(AssetServer, RefusesStoredBytesThatDoNotDecodeToTheRecordedSize) {
  Fixture f;
  EXPECT_EQ(serve_asset(f.table, "/short.js", CSP).status, 500);
  EXPECT_EQ(serve_asset(f.table, "/broken.css", CSP).status, 500);
}

}  // namespace
}  // namespace quillmoor

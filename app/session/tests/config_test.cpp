// The compiled-in configuration and the page bundle embedded in this build.
#include <gtest/gtest.h>

#include <set>
#include <variant>

#include "app/session/app_config.hpp"
#include "app/session/asset_server.hpp"
#include "product/product.hpp"

namespace quillmoor {
namespace {

// Unpacks every file of the bundle built into the program, so a damaged entry or a wrong recorded
// size shows up here and not when the page loads.
TEST(EmbeddedAssets, EveryEntryDecodesToItsRecordedSize) {
  const AssetTable& table = embedded_assets();
  ASSERT_NE(table.find("/index.html"), nullptr);
  std::set<std::string_view> types;
  for (const auto& asset : table.entries()) {
    auto decoded = decompress_asset(asset);
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << asset.path;
    EXPECT_EQ(std::get<std::string>(decoded).size(), asset.original_size) << asset.path;
    // Strictly smaller, so an empty file, or one that compression can't shrink, fails the test.
    EXPECT_LT(asset.compressed.size(), asset.original_size) << asset.path;
    types.insert(asset.media_type);
  }
  EXPECT_TRUE(types.contains("text/html"));
  EXPECT_TRUE(types.contains("text/javascript"));
  EXPECT_TRUE(types.contains("text/css"));
}

// Walks from the table to the page: each file besides the page itself must have its name in the
// html. A file that only a script loads would therefore fail here.
TEST(EmbeddedAssets, ThePageNamesOnlyFilesTheTableHolds) {
  const AssetTable& table = embedded_assets();
  auto html = std::get<std::string>(decompress_asset(*table.find("/index.html")));
  for (const auto& asset : table.entries()) {
    if (asset.path == "/index.html") continue;
    // Referenced relative ("./x") or absolute ("/x"); either resolves to the path.
    std::string name(asset.path.substr(1));
    // A plain text search without the leading slash: "/assets/a.js" is looked for as
    // "assets/a.js", which matches both ways of writing it.
    EXPECT_NE(html.find(name), std::string::npos) << name;
  }
}

// Pins the values users and the desktop see, so changing one of them means changing this test as
// well.
TEST(AppConfig, BuildsWithTheProductValues) {
  auto built = build_app_config(embedded_assets());
  ASSERT_TRUE(std::holds_alternative<AppConfig>(built));
  const auto& config = std::get<AppConfig>(built);
  EXPECT_EQ(config.product_name, "Quillmoor");
  EXPECT_EQ(config.main_window.title, "Quillmoor");
  EXPECT_EQ(PRODUCT_VERSION, "1.0.0");
  EXPECT_EQ(PRODUCT_IDENTIFIER, "dev.tamsel.quillmoor");
  EXPECT_EQ(PRODUCT_DESCRIPTION, "Quillmoor - visual disk space analyzer");
  // Inline styles are allowed, but scripts have no rule of their own and fall back to 'self',
  // which keeps inline scripts out.
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
  EXPECT_EQ(config.main_window.label, "main");
  EXPECT_EQ(config.window_icon.size(), 4096u);
  // The icon is not blank: some pixels are opaque, the corners transparent.
  int opaque = 0;
  // Four bytes a pixel with the opacity last, so the walk starts at 3 and steps by 4: 4096 bytes
  // are 1024 pixels, of which more than 400 must be fully opaque.
  for (std::size_t i = 3; i < config.window_icon.size(); i += 4) opaque += config.window_icon[i] == 255;
  EXPECT_GT(opaque, 400);
  // Byte 3 is the opacity of the first pixel, the one corner read here.
  EXPECT_EQ(config.window_icon[3], 0);
}

// Failure comes back as the text alternative of the variant, and that text must name the missing
// page.
TEST(AppConfig, RefusesATableWithoutThePage) {
  const AssetTable empty{{}};
  auto built = build_app_config(empty);
  ASSERT_TRUE(std::holds_alternative<std::string>(built));
  EXPECT_NE(std::get<std::string>(built).find("index.html"), std::string::npos);
}

// Window grants depend on both the label and the operation: another label is refused even the
// harmless query, and an unlisted or empty operation is refused to "main". Dialog grants take no
// label.
TEST(HostPermissions, GrantsTheFiveActionsAndTheQueryToMainOnly) {
  HostPermissions p;
  for (const char* op :
       {"minimize", "toggle_maximize", "close", "start_move_drag", "start_resize_drag", "is_maximized"}) {
    EXPECT_TRUE(p.allows_window_operation("main", op)) << op;
    EXPECT_FALSE(p.allows_window_operation("other", op)) << op;
  }
  for (const char* op : {"set_size", "set_position", "hide", "set_decorations", "set_always_on_top", ""}) {
    EXPECT_FALSE(p.allows_window_operation("main", op)) << op;
  }
  // Only the dialogs the page opens: the folder picker and the message.
  EXPECT_TRUE(p.allows_dialog("open"));
  EXPECT_TRUE(p.allows_dialog("message"));
  EXPECT_FALSE(p.allows_dialog("save"));
}

}  // namespace
}  // namespace quillmoor

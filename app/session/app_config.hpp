#pragma once
// The program's compiled-in configuration: the product's name, the main
// window's settings, the page's content-security policy, the embedded page
// and what the page may ask of the host. There is no settings file: every
// value here is fixed at build time.
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/session/asset_table.hpp"
#include "product/product.hpp"
#include "app/session/window_icon.hpp"

namespace quillmoor {

enum class WindowTheme { dark, light };

// Sizes in logical (device-independent) pixels.
struct MainWindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title{PRODUCT_NAME};
  int width = 1180;
  int height = 760;
  int min_width = 900;
  int min_height = 600;
  bool centred = true;
  bool resizable = true;
  bool decorations = false;  // the page draws its own bar, buttons and outline
  bool transparent = true;   // what the page leaves unpainted shows the desktop
  WindowTheme theme = WindowTheme::dark;
  bool visible = true;
  bool focus = true;
  bool context_menu = false;
};

// What the page may ask of the host beyond the commands, which are always
// callable. Everything not listed is refused with the host's own text.
struct HostPermissions {
  std::string window_label = "main";
  // Granted by name, not by taking the contract's whole lists: a name added
  // to the contract is refused until it is granted here too.
  std::vector<std::string> window_queries = {"is_maximized"};
  std::vector<std::string> window_actions = {"minimize", "toggle_maximize", "close", "start_move_drag",
                                             "start_resize_drag"};
  std::vector<std::string> dialogs = {"message", "open"};
  // URL forms the opener accepts; '*' stands for any rest.
  std::vector<std::string> url_forms = {"http://*", "https://*", "mailto:*", "tel:*"};

  bool allows_window_operation(std::string_view label, std::string_view operation) const;
  bool allows_dialog(std::string_view kind) const;
};

// The product's version, identifier and description are build facts
// (product/product.hpp, generated with the desktop entry and the Windows
// resources from one definition).
struct AppConfig {
  std::string product_name{PRODUCT_NAME};
  MainWindowConfig main_window;
  std::string content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  std::span<const unsigned char, WINDOW_ICON_BYTES> window_icon = window_icon_pixels();
  const AssetTable* assets = nullptr;
  HostPermissions permissions;
};

// Builds the configuration around `assets` and checks that it can run: the
// main window's page must be in the table.
std::variant<AppConfig, std::string> build_app_config(const AssetTable& assets);

}  // namespace quillmoor

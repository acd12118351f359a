/*
 * Answers permission questions by exact match against the configured name lists, and builds the
 * configuration around an asset table, giving back an error text when the main window's page is
 * not in it.
 */
#include "app/session/app_config.hpp"

#include <algorithm>

namespace quillmoor {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

bool HostPermissions::allows_window_operation(std::string_view label, std::string_view operation) const {
  if (label != window_label) return false;
  return contains(window_queries, operation) || contains(window_actions, operation);
}

bool HostPermissions::allows_dialog(std::string_view kind) const { return contains(dialogs, kind); }

std::variant<AppConfig, std::string> build_app_config(const AssetTable& assets) {
  AppConfig config;
  // Only the address is kept, so the table must outlive the returned configuration.
  config.assets = &assets;
  if (assets.find("/" + config.main_window.page) == nullptr) {
    return std::string("the embedded page has no /" + config.main_window.page);
  }
  return config;
}

}  // namespace quillmoor

#include <cstdlib>

#include "app/session/webview_profile.hpp"
#include "core/base/utf8.hpp"

namespace quillmoor {
namespace {

// Base folders must be absolute text: a relative one would put the profile
// (and the clean-up) wherever the program happened to be started.
std::optional<std::filesystem::path> usable_folder(const std::optional<std::string>& value) {
  if (!value || value->empty() || value->front() != '/' || !is_valid_utf8(*value)) return std::nullopt;
  return std::filesystem::path(*value);
}

// The XDG variable when usable, otherwise HOME joined with the default.
std::optional<std::filesystem::path> xdg_folder(const EnvironmentLookup& environment, const char* variable,
                                                const char* home_default) {
  if (auto folder = usable_folder(environment(variable))) return folder;
  if (auto home = usable_folder(environment("HOME"))) return *home / home_default;
  return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> WebviewProfile::cache_folders() const {
  // WebKitGTK's HTTP cache, the script caches that pages and service workers
  // keep (WebKit has no on-disk compiled-code cache), and the service-worker
  // registrations; everything else in the profile is left alone.
  return {cache_dir / "WebKitCache", cache_dir / "CacheStorage", data_dir / "serviceworkers"};
}

std::optional<WebviewProfile> webview_profile_from(const EnvironmentLookup& environment, std::string_view identifier) {
  auto data = xdg_folder(environment, "XDG_DATA_HOME", ".local/share");
  auto cache = xdg_folder(environment, "XDG_CACHE_HOME", ".cache");
  if (!data || !cache) return std::nullopt;
  return WebviewProfile{*data / std::string(identifier), *cache / std::string(identifier)};
}

std::optional<WebviewProfile> webview_profile_from_environment(std::string_view identifier) {
  return webview_profile_from(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      identifier);
}

}  // namespace quillmoor

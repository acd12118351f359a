#pragma once
// Where the webview keeps its per-user profile, and which of its folders are
// caches that start-up removes. The profile folder is named after the
// program's identifier; on Linux it is split, as the desktop conventions
// want, between the user's data folder and cache folder, and both are handed
// to WebKit explicitly. Each native host implements it
// (app/linux/webview_profile_linux.cpp, app/windows/webview_profile_win.cpp).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

struct WebviewProfile {
  std::filesystem::path data_dir;   // persistent profile data
  std::filesystem::path cache_dir;  // caches (the same folder where the platform keeps no separate one)

  // The three cache folders removed at every start, in removal order: the
  // HTTP cache, the script cache and the service-worker registrations.
  std::vector<std::filesystem::path> cache_folders() const;
};

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// nullopt when the base folders cannot be determined from the environment
// (unset, relative or not valid text): then nothing is cleaned and WebKit
// picks its own folders.
std::optional<WebviewProfile> webview_profile_from(const EnvironmentLookup& environment, std::string_view identifier);

// The profile of a copy running with administrator rights, below the user's
// one: the user's folder may belong to another account, and a copy with
// other rights must not share the running copy's browser files. Windows
// only; root's copy on Linux has root's home.
inline WebviewProfile elevated_profile(const WebviewProfile& user) {
  return WebviewProfile{user.data_dir / "Elevated", user.cache_dir / "Elevated"};
}

// Reads the environment and, on Windows, this process's elevation.
std::optional<WebviewProfile> webview_profile_from_environment(std::string_view identifier);

}  // namespace quillmoor

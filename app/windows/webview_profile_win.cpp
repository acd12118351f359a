#include <windows.h>

#include "app/session/webview_profile.hpp"
#include "core/base/unique_handle_win.hpp"
#include "core/base/utf8.hpp"

namespace quillmoor {
namespace {

std::filesystem::path from_utf8(const std::string& text) {
  std::u16string wide = utf8_to_utf16(text);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

// Valid UTF-16 only: a value with unpaired surrogates is "not valid
// Unicode", and the clean-up is then skipped rather than aimed at a guess.
std::optional<std::string> valid_text(const std::wstring& wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wchar_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

// The token's elevation, not membership of Administrators: with UAC off an
// administrator's every copy is elevated and they all share one profile.
bool is_elevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const UniqueHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size) &&
         elevation.TokenIsElevated != 0;
}

}  // namespace

std::vector<std::filesystem::path> WebviewProfile::cache_folders() const {
  // WebView2 keeps its browser profile below the user data folder.
  const auto base = data_dir / L"EBWebView" / L"Default";
  return {base / L"Cache", base / L"Code Cache", base / L"Service Worker"};
}

std::optional<WebviewProfile> webview_profile_from(const EnvironmentLookup& environment, std::string_view identifier) {
  auto local = environment("LOCALAPPDATA");
  if (!local || local->empty() || !is_valid_utf8(*local)) return std::nullopt;
  auto folder = from_utf8(*local) / from_utf8(std::string(identifier));
  return WebviewProfile{folder, folder};
}

std::optional<WebviewProfile> webview_profile_from_environment(std::string_view identifier) {
  auto profile = webview_profile_from(
      [](const char* name) -> std::optional<std::string> {
        std::wstring wide_name(name, name + std::char_traits<char>::length(name));
        DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
        if (size == 0) return std::nullopt;
        std::wstring value(size, L'\0');
        DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
        if (written == 0 || written >= size) return std::nullopt;
        value.resize(written);
        return valid_text(value);
      },
      identifier);
  if (profile && is_elevated()) return elevated_profile(*profile);
  return profile;
}

}  // namespace quillmoor

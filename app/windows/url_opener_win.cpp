// Threads and ownership: see url_opener_win.hpp.
#include "app/windows/url_opener_win.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <utility>

#include "app/session/url_policy.hpp"
#include "core/base/utf8.hpp"
#include "core/desktop/win_handles_win.hpp"

namespace quillmoor {

UrlOpenerWin::UrlOpenerWin(std::vector<std::string> forms, Poster post, Launcher launch)
    : forms_(std::move(forms)), post_(std::move(post)), launch_(std::move(launch)) {}

std::optional<std::string> UrlOpenerWin::open_url(const std::string& url) {
  if (!is_openable_url(url, forms_)) return "opener: URL not allowed";
  const std::u16string units = utf8_to_utf16(url);
  post_([launch = launch_, wide = std::wstring(units.begin(), units.end()), url] {
    if (auto error = launch(wide)) {
      std::fprintf(stderr, "quillmoor: cannot open %s: %s\n", url.c_str(), error->c_str());
      std::fflush(stderr);
    }
  });
  return std::nullopt;
}

std::optional<std::string> UrlOpenerWin::shell_launch(const std::wstring& url) {
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Above 32 is success; the rest are the old error codes, which match the
  // Win32 ones for every case ShellExecuteW reports.
  if (result > 32) return std::nullopt;
  return win::describe_error(static_cast<DWORD>(result));
}

}  // namespace quillmoor

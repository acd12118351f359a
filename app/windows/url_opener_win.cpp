#include "app/windows/url_opener_win.hpp"

#include <windows.h>
#include <shellapi.h>

#include "app/session/url_policy.hpp"
#include "core/base/utf8.hpp"
#include "core/desktop/win_handles_win.hpp"

namespace quillmoor {

std::optional<std::string> UrlOpenerWin::open_url(const std::string& url) {
  if (!is_openable_url(url, forms_)) return "opener: URL not allowed";
  const std::u16string units = utf8_to_utf16(url);
  const std::wstring wide(units.begin(), units.end());
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Above 32 is success; the rest are the old error codes, which match the
  // Win32 ones for every case ShellExecuteW reports.
  if (result > 32) return std::nullopt;
  return win::describe_error(static_cast<DWORD>(result));
}

}  // namespace quillmoor

// Threads: the main thread asks, sets up and then becomes the browser host's
// loop inside `HttpHost::run`. The tray thread (tray_icon_win.hpp) runs the
// menu's actions: opening the page again (the redirect page is safe from
// there) and quitting (`HttpHost::stop`, any thread). The console's control
// handler (StopSignals, on a thread the system makes) stops the host, or on
// a second Ctrl+C removes the redirect page and ends the process. The
// redirect page is declared first so it outlives every one of them; the
// tray is declared after the host and joined before the host goes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <utility>

#include "app/program/browser_fallback.hpp"
#include "app/serve/browser_run.hpp"
#include "app/serve/http_host.hpp"
#include "app/serve/redirect_page.hpp"
#include "app/serve/stop_signals.hpp"
#include "app/session/end_process.hpp"
#include "app/windows/tray_icon_win.hpp"
#include "core/base/unique_handle_win.hpp"
#include "core/base/utf8.hpp"
#include "product/product.hpp"

namespace quillmoor {

namespace {

// Quitting from the tray or with Ctrl+C is the user's ordinary way out.
constexpr int STOPPED_EXIT = 0;

std::wstring wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

bool user_wants_browser(const std::string& why) {
  const std::wstring body = wide(why + "\n\nOpen " + std::string(PRODUCT_NAME) + " in your web browser instead?");
  const std::wstring title = wide(PRODUCT_NAME);
  return MessageBoxW(nullptr, body.c_str(), title.c_str(),
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON1 | MB_SETFOREGROUND | MB_TASKMODAL) == IDYES;
}

// A line for whoever started the program: its standard output when that
// leads somewhere (a script, a redirect), else the console it was started
// from. A program started from Explorer has neither; its tray icon opens
// the page again.
void tell_starter(const std::string& line, bool console_attached) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  if (!console_attached) return;
  UniqueHandle console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  if (!console.valid()) return;
  const std::wstring text = wide(line);
  DWORD wrote = 0;
  WriteConsoleW(console.get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

void report(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

std::variant<int, BrowserOffer> offer_browser_host(const std::string& why, const AppConfig& config,
                                                   std::vector<std::string> arguments) {
  if (!user_wants_browser(why)) return BrowserOffer::declined;

  RedirectPage redirect_page;
  auto made = browser_host_setup(config, redirect_page);
  if (auto* reason = std::get_if<std::string>(&made)) {
    report("cannot serve Quillmoor to a browser: cannot make the secret for this run: " + *reason);
    return BrowserOffer::not_made;
  }
  HttpHost host(std::get<HttpHostSetup>(std::move(made)));
  // A program of the window subsystem gets no console of its own; the one it
  // was started from, if any, brings Ctrl+C and a place for the address.
  const bool console_attached = AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
  StopSignals stop_signals([&host] { host.stop(STOPPED_EXIT); },
                           [&redirect_page] {
                             redirect_page.remove();
                             end_process(STOPPED_EXIT);
                           });
  if (auto error = host.bind()) {
    report("cannot serve Quillmoor to a browser: " + *error);
    return BrowserOffer::not_made;
  }
  for (const auto& note : host.bind_notes()) report(note);
  const std::string address = host.first_address();

  // Before the address is out, so whoever reads it can also find the way
  // to quit.
  TrayActions actions;
  actions.open = [&redirect_page, address] {
    if (auto failed = open_browser_at(redirect_page, address)) report("could not open a browser: " + *failed);
  };
  actions.quit = [&host] { host.stop(STOPPED_EXIT); };
  TrayIcon tray(wide(std::string(PRODUCT_NAME) + " \xE2\x80\x93 in your browser"), std::move(actions));
  if (tray.failure()) report("no tray icon: " + *tray.failure() + "; stop the program with Ctrl+C or Task Manager");

  tell_starter("Open " + address + "\n", console_attached);
  if (auto failed = open_browser_at(redirect_page, address)) report("could not open a browser: " + *failed);

  const int code = host.run(browser_page_session(config, std::move(arguments)));
  redirect_page.remove();
  return code;
}

}  // namespace quillmoor

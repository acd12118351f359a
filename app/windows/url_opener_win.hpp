#pragma once
// The system's default handler for the page's outside links, through
// ShellExecuteW "open". Only URLs of the granted forms are handed over
// (checked here again, whoever asks).
//
// The request comes inside a WebView2 handler (a link followed, or the
// page's own message), where nothing may block or pump messages: ShellExecute
// may do both (it can start a program, ask about an unknown protocol, or
// wait on a slow handler). So `open_url` only checks and answers; the launch
// itself is posted to the event loop and runs after the handler returned.
// A launch that fails then has no one to answer and goes to the error
// stream.
//
// Threads: `open_url` on the event-loop thread; the poster runs the launch
// there later. The posted launch holds its own copies of the launcher and
// the URL, so it may outlive the opener.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/session/url_opener.hpp"

namespace quillmoor {

class UrlOpenerWin final : public UrlOpener {
 public:
  // Runs a task on the event loop, later, never in place.
  using Poster = std::function<void(std::function<void()>)>;
  // Hands `url` to the system; nullopt on success, else why it failed.
  using Launcher = std::function<std::optional<std::string>(const std::wstring& url)>;

  UrlOpenerWin(std::vector<std::string> forms, Poster post, Launcher launch = shell_launch);

  // nullopt once the launch is on its way; the refusal when the URL is not
  // of a granted form (then nothing is posted).
  std::optional<std::string> open_url(const std::string& url) override;

  // ShellExecuteW "open".
  static std::optional<std::string> shell_launch(const std::wstring& url);

 private:
  std::vector<std::string> forms_;
  Poster post_;
  Launcher launch_;
};

}  // namespace quillmoor

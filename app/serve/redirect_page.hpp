#pragma once
// The file the browser is started on: a small HTML page that sends it on to
// the served address. Handing the address itself to the opener would put its
// token on the opener's command line and the browser's, where every local
// user can read it (/proc/PID/cmdline on Linux); a file's path there carries
// no secret. The file is created exclusively (never through a link, never
// over something already at its name, under a random name) in a folder only
// this user can enter, and is removed with its owner. One per platform:
// redirect_page_linux.cpp, redirect_page_win.cpp; the page's text is in
// redirect_page.cpp.
//
// Threads: made and written on the main thread; `remove` may also run on the
// signal thread or the host's stop watch while the main thread is inside the
// host's run (a second interrupt, or a stop the workers hold up, ends the
// process from there), so the owner's state is guarded by
// its mutex and removal happens at most once.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor {

class RedirectPage {
 public:
  RedirectPage();
  RedirectPage(const RedirectPage&) = delete;
  RedirectPage& operator=(const RedirectPage&) = delete;
  ~RedirectPage();

  // Writes the page for `address` (once); nothing on success, else why not.
  std::optional<std::string> write(const std::string& address);
  // The file's native path, to hand to the opener; empty before `write`.
  std::string location() const;
  // Removes the file and the folder made for it, if any. Safe to call again
  // and from another thread.
  void remove() noexcept;

  struct Files;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<Files> files_;  // guarded by mutex_
};

// The page's text: a refresh to `address` at once, and a link to it for a
// browser that does not follow refreshes.
std::string redirect_page_html(std::string_view address);

// `text` safe inside HTML text and quoted attribute values.
std::string html_escaped(std::string_view text);

#ifndef _WIN32
// Whether `path` is an absolute folder (not a link to one) owned by this
// user that nobody else may read, write or enter: the test XDG_RUNTIME_DIR
// must pass to hold the file.
bool is_private_folder(const char* path);
#endif

}  // namespace quillmoor

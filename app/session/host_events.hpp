#pragma once
// The page's one connection to the rest of the program: the host's side of
// `AppHandle`, the road from other threads to the event loop, and the one
// place that knows whether the page is still there.
//
// Every answer, event and exit request for the page passes through here
// (`answer`, `deliver`, the closure `request_exit` posts), and each is
// dropped once `detach` has run; nothing further along (session, router,
// host) checks again. An event from a scan travels: the scan thread
// calls `emit` (commands/page_scan_events.cpp), which serialises the
// payload and posts a closure over the road; the host's event loop runs it,
// and it reaches `PageHost::post_event` unless the page is gone by then.
//
// Ownership: the page session makes this object and attaches its host;
// scan threads, the progress thread and async-runtime workers share it and
// may keep it past the session, so it owns nothing of the window's and
// holds the host only as a pointer that `detach` clears.
//
// Threads: `emit`, `request_exit`, `run_on_main` and `close` come from any
// thread; the road (`post`) is guarded by its own mutex, and after `close`
// nothing more reaches the host's loop, which may be gone. `attach`,
// `detach`, `answer`, `deliver` and every posted closure run on the
// event-loop thread, so the page pointer is only ever touched there.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/session/page_host.hpp"
#include "commands/app_handle.hpp"

namespace quillmoor {

class HostEvents final : public AppHandle, public std::enable_shared_from_this<HostEvents> {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // `post` queues a closure on the event loop and may be called from any
  // thread.
  explicit HostEvents(Post post) : post_(std::move(post)) {}

  // Event-loop thread. The page's host; `detach` means the page is gone for
  // good and every later answer, event and exit request is dropped.
  void attach(PageHost* page) { page_ = page; }
  void detach() { page_ = nullptr; }
  bool page_alive() const { return page_ != nullptr; }

  // Any thread. Cuts the road to the event loop: what is emitted later is
  // dropped where it is emitted.
  void close();

  // Event-loop thread: to the page at once.
  void answer(std::uint64_t id, const std::string& answer_json);
  void deliver(std::string_view event, const std::string& payload_json);

  // Runs `task` on the event-loop thread. The task must hold nothing that
  // may be gone by then (a reply holds only this object).
  void run_on_main(std::function<void()> task);

  void emit(std::string_view event, const Json& payload) noexcept override;
  void request_exit(int code) noexcept override;

 private:
  void post(std::function<void()> task);

  std::mutex road_mutex_;
  Post post_;                 // empty once closed; guarded by road_mutex_
  PageHost* page_ = nullptr;  // event-loop thread only
};

}  // namespace quillmoor

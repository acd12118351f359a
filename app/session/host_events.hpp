#pragma once
// The host's side of `AppHandle`, and its one road from other threads to the
// event loop.
//
// Threads and ownership: scan threads, the progress thread and async-runtime
// workers call `emit`, `request_exit` and `run_on_main` from anywhere; each
// only serialises its payload and posts a closure through `post`, which the
// page session supplies and which must be callable from any thread. The
// closures run on the event-loop thread, and so do `attach` and `detach`:
// the target (the live page session) is therefore only ever touched there.
// After `detach` every closure still queued or posted later is dropped, so
// a scan outliving the window can never reach a destroyed host. This object
// is shared (scan threads keep it past the window's end) and owns nothing of
// the window's.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/app_handle.hpp"

namespace quillmoor {

class HostEvents final : public AppHandle, public std::enable_shared_from_this<HostEvents> {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // What the events reach on the event-loop thread.
  class Target {
   public:
    virtual ~Target() = default;
    virtual void deliver_event(std::string_view event, const std::string& payload_json) = 0;
    virtual void exit_with(int code) = 0;
  };

  explicit HostEvents(Post post) : post_(std::move(post)) {}

  void attach(Target* target) { target_ = target; }
  void detach() { target_ = nullptr; }

  // Runs `task` on the event-loop thread while a target is attached.
  void run_on_main(std::function<void()> task);

  void emit(std::string_view event, const Json& payload) noexcept override;
  void request_exit(int code) noexcept override;

 private:
  Post post_;
  Target* target_ = nullptr;  // event-loop thread only
};

}  // namespace quillmoor

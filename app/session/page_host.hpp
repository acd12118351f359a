#pragma once
// What every host of the page has, whatever shows the page (a webview window
// or a browser over HTTP): a way to answer the page, to tell it an event, to
// reach the event loop from other threads and to end that loop. Anything
// more (window operations, native dialogs, the URL opener) is a service a
// host may lack; see `PageServices` in page_session.hpp.
//
// Threads: `post_to_main` is called from any thread; everything else on the
// event-loop thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmoor {

class PageHost {
 public:
  virtual ~PageHost() = default;
  // The answer to the page's message `id`, as JSON text ({"ok":..} or
  // {"err":..}).
  virtual void post_answer(std::uint64_t id, const std::string& answer_json) = 0;
  // An application-wide event and its payload as JSON text.
  virtual void post_event(std::string_view event, const std::string& payload_json) = 0;
  // Queues `task` on the event loop; never runs it in place. Any thread.
  virtual void post_to_main(std::function<void()> task) = 0;
  // Ends the event loop with `code`.
  virtual void exit_with(int code) = 0;
};

}  // namespace quillmoor

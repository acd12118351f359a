#pragma once
// The host end of the page's bridge: decodes each message the page posts,
// checks it against the granted permissions, and routes it to a command, a
// window operation, a dialog or the URL opener. Every message gets exactly
// one answer, as JSON text: {"ok": value} or {"err": "text"}.
//
// The wire format (JSON objects, posted as text):
//   {"kind":"invoke","command":NAME,"args":{...}}
//   {"kind":"window","operation":"minimize"|"toggle_maximize"|"close"|
//            "is_maximized"|"start_move_drag"|"start_resize_drag",
//            "direction":"North"...}               (direction: resize only)
//   {"kind":"dialog","type":"open","title":T,"directory":true,"multiple":false}
//   {"kind":"dialog","type":"open","title":T,"directory":false,"multiple":false,
//            "filters":[{"name":N,"extensions":["json","gz"]},...]}   (one file)
//   {"kind":"dialog","type":"message","title":T,"message":M,
//            "level":"info"|"warning"|"error","buttons":[LABEL,...]}
//   {"kind":"opener","url":URL}
//
// Window operations, dialogs and the opener are services a host may lack
// (a browser has no window of its own to move); a message needing one that
// is absent is refused exactly as an ungranted one is.
//
// Threads: `handle` runs on the event-loop thread and so does every reply;
// commands answered from an async-runtime worker are carried back through
// `HostEvents::run_on_main`, where the reply is dropped if the page is gone.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/session/app_config.hpp"
#include "app/session/host_events.hpp"
#include "app/session/native_dialogs.hpp"
#include "app/session/url_opener.hpp"
#include "app/session/window_ops.hpp"
#include "commands/command_table.hpp"

namespace quillmoor {

using BridgeReply = std::function<void(std::string answer_json)>;

// The optional services of a host; nullptr where the host has none. Each
// must outlive the router.
struct PageServices {
  WindowOps* window = nullptr;
  NativeDialogs* dialogs = nullptr;
  UrlOpener* opener = nullptr;
};

std::string bridge_ok(const Json& value);
std::string bridge_error(std::string_view text);

class BridgeRouter {
 public:
  // `window_label` is the label of the window whose page posts to this
  // router; permissions are granted per label.
  BridgeRouter(std::shared_ptr<CommandDispatcher> commands, PageServices services, HostPermissions permissions,
               std::string window_label, std::shared_ptr<HostEvents> main_thread);

  // `message` as the host parsed it; anything but an object is refused.
  void handle(const Json& message, BridgeReply reply);

 private:
  void invoke(const Json& message, BridgeReply reply);
  void window_operation(const Json& message, BridgeReply reply);
  void dialog(const Json& message, BridgeReply reply);
  void open_url(const Json& message, BridgeReply reply);

  std::shared_ptr<CommandDispatcher> commands_;
  PageServices services_;
  HostPermissions permissions_;
  std::string window_label_;
  std::shared_ptr<HostEvents> main_thread_;
  std::thread::id loop_thread_;
};

}  // namespace quillmoor

#include "app/session/bridge_router.hpp"

#include <optional>
#include <vector>

#include "app/session/url_policy.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {
namespace {

// A member that must be a string; nullopt when absent or of another type.
std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The picker's type list is drawn by the system from these words, so they
// are kept to what a list of file types needs: a few entries, each a name
// and plain extensions (letters and digits, or "*" for every file). Anything
// else (a pattern, a path, a separator) would let the page shape the system's
// matching rules and is refused.
constexpr std::size_t MAX_FILTERS = 8;
constexpr std::size_t MAX_EXTENSIONS = 16;
constexpr std::size_t MAX_EXTENSION_LENGTH = 16;
constexpr std::size_t MAX_FILTER_NAME_LENGTH = 200;

bool plain_extension(const std::string& extension) {
  if (extension == "*") return true;
  if (extension.empty() || extension.size() > MAX_EXTENSION_LENGTH) return false;
  for (char c : extension) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// The filters of a file picker request; an absent list is an empty one,
// nullopt when the list is malformed.
std::optional<std::vector<FileFilter>> parse_file_filters(const Json& message) {
  std::vector<FileFilter> filters;
  auto list = message.find("filters");
  if (list == message.end() || list->is_null()) return filters;
  if (!list->is_array() || list->size() > MAX_FILTERS) return std::nullopt;
  for (const auto& entry : *list) {
    if (!entry.is_object()) return std::nullopt;
    auto name = string_member(entry, "name");
    auto extensions = entry.find("extensions");
    if (!name || name->empty() || name->size() > MAX_FILTER_NAME_LENGTH || extensions == entry.end() ||
        !extensions->is_array() || extensions->empty() || extensions->size() > MAX_EXTENSIONS) {
      return std::nullopt;
    }
    FileFilter filter{*name, {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string() || !plain_extension(extension.get<std::string>())) return std::nullopt;
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

std::string bridge_ok(const Json& value) {
  Json answer = Json::object();
  answer["ok"] = value;
  return json_text(answer);
}

std::string bridge_error(std::string_view text) {
  Json answer = Json::object();
  answer["err"] = std::string(text);
  return json_text(answer);
}

BridgeRouter::BridgeRouter(std::shared_ptr<CommandDispatcher> commands, PageServices services,
                           HostPermissions permissions, std::string window_label,
                           std::shared_ptr<HostEvents> main_thread)
    : commands_(std::move(commands)),
      services_(services),
      permissions_(std::move(permissions)),
      window_label_(std::move(window_label)),
      main_thread_(std::move(main_thread)),
      loop_thread_(std::this_thread::get_id()) {}

void BridgeRouter::handle(const Json& parsed, BridgeReply reply) {
  if (parsed.is_discarded() || !parsed.is_object()) {
    reply(bridge_error("bridge: the message is not a JSON object"));
    return;
  }
  auto kind = string_member(parsed, "kind");
  if (!kind) {
    reply(bridge_error("bridge: the message has no kind"));
  } else if (*kind == wire::envelope_kind::invoke) {
    invoke(parsed, std::move(reply));
  } else if (*kind == wire::envelope_kind::window) {
    window_operation(parsed, std::move(reply));
  } else if (*kind == wire::envelope_kind::dialog) {
    dialog(parsed, std::move(reply));
  } else if (*kind == wire::envelope_kind::opener) {
    open_url(parsed, std::move(reply));
  } else {
    reply(bridge_error("bridge: unknown message kind " + *kind));
  }
}

void BridgeRouter::invoke(const Json& message, BridgeReply reply) {
  auto command = string_member(message, "command");
  if (!command) {
    reply(bridge_error("bridge: invoke needs a command name"));
    return;
  }
  // Arguments default to an empty object; anything but an object is the
  // page's mistake and is refused rather than guessed at.
  Json args = Json::object();
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (!it->is_object()) {
      reply(bridge_error("invalid args for command " + *command + ": expected a JSON object"));
      return;
    }
    args = *it;
  }
  auto shared_reply = std::make_shared<BridgeReply>(std::move(reply));
  // The reply may outlive this router (a worker finishing after the window
  // closed), so it captures copies, never `this`. A worker hands its only
  // reference on to the event loop, so the host's reply object is released
  // there and never on the worker.
  auto on_answer = [loop = loop_thread_, main = main_thread_, shared_reply](CommandOutcome outcome) mutable {
    std::string answer = outcome.ok() ? bridge_ok(outcome.value()) : bridge_error(outcome.error().text);
    if (std::this_thread::get_id() == loop) {
      (*shared_reply)(std::move(answer));
    } else {
      main->run_on_main(
          [r = std::move(shared_reply), answer = std::move(answer)]() mutable { (*r)(std::move(answer)); });
    }
  };
  shared_reply.reset();
  commands_->dispatch(*command, args, std::move(on_answer));
}

void BridgeRouter::window_operation(const Json& message, BridgeReply reply) {
  auto operation = string_member(message, "operation");
  if (!operation) {
    reply(bridge_error("bridge: window message needs an operation"));
    return;
  }
  if (services_.window == nullptr || !permissions_.allows_window_operation(window_label_, *operation)) {
    reply(bridge_error("window." + *operation + " not allowed"));
    return;
  }
  auto& window = *services_.window;
  if (*operation == wire::window_action::minimize) {
    window.minimize();
  } else if (*operation == wire::window_action::toggle_maximize) {
    window.toggle_maximize();
  } else if (*operation == wire::window_action::close) {
    window.close();
  } else if (*operation == wire::window_query::is_maximized) {
    reply(bridge_ok(window.is_maximized()));
    return;
  } else if (*operation == wire::window_action::start_move_drag) {
    window.start_move_drag();
  } else if (*operation == wire::window_action::start_resize_drag) {
    auto name = string_member(message, "direction");
    auto direction = name ? parse_resize_direction(*name) : std::nullopt;
    if (!direction) {
      reply(bridge_error("window.start_resize_drag: unknown direction"));
      return;
    }
    window.start_resize_drag(*direction);
  } else {
    // Granted in the table but not implemented by this host.
    reply(bridge_error("window." + *operation + " not supported"));
    return;
  }
  reply(bridge_ok(nullptr));
}

void BridgeRouter::dialog(const Json& message, BridgeReply reply) {
  auto type = string_member(message, "type");
  if (!type || services_.dialogs == nullptr || !permissions_.allows_dialog(*type)) {
    reply(bridge_error("dialog." + type.value_or("?") + " not allowed"));
    return;
  }
  auto shared_reply = std::make_shared<BridgeReply>(std::move(reply));
  if (*type == wire::dialog_type::open) {
    // One folder or one file, never several: multiple selection has no
    // native implementation here and is refused, not half-served.
    auto directory = message.find("directory");
    auto multiple = message.find("multiple");
    const bool single = multiple == message.end() || (multiple->is_boolean() && !multiple->get<bool>());
    if (directory == message.end() || !directory->is_boolean() || !single) {
      (*shared_reply)(bridge_error("dialog.open: only a single folder or file can be picked"));
      return;
    }
    auto answer = [shared_reply](std::optional<std::string> path) {
      (*shared_reply)(path ? bridge_ok(*path) : bridge_ok(nullptr));
    };
    auto title = string_member(message, "title").value_or("");
    if (directory->get<bool>()) {
      services_.dialogs->pick_folder(std::move(title), std::move(answer));
      return;
    }
    auto filters = parse_file_filters(message);
    if (!filters) {
      (*shared_reply)(bridge_error("dialog.open: filters must be a short list of {name, extensions}"));
      return;
    }
    services_.dialogs->pick_file(std::move(title), std::move(*filters), std::move(answer));
    return;
  }
  if (*type == wire::dialog_type::message) {
    MessageDialogRequest request;
    request.title = string_member(message, "title").value_or("");
    request.message = string_member(message, "message").value_or("");
    auto level = string_member(message, "level").value_or(wire::message_level::info);
    request.level = level == wire::message_level::warning ? MessageLevel::warning
                    : level == wire::message_level::error ? MessageLevel::error
                                       : MessageLevel::info;
    if (auto it = message.find("buttons"); it != message.end() && it->is_array()) {
      for (const auto& label : *it) {
        if (!label.is_string()) {
          (*shared_reply)(bridge_error("dialog.message: button labels must be strings"));
          return;
        }
        request.buttons.push_back(label.get<std::string>());
      }
    }
    if (request.buttons.empty()) request.buttons.emplace_back("OK");
    services_.dialogs->show_message(std::move(request),
                                    [shared_reply](std::string label) { (*shared_reply)(bridge_ok(label)); });
    return;
  }
  (*shared_reply)(bridge_error("dialog." + *type + " not supported"));
}

void BridgeRouter::open_url(const Json& message, BridgeReply reply) {
  auto url = string_member(message, "url");
  if (!url || services_.opener == nullptr || !is_openable_url(*url, permissions_.url_forms)) {
    reply(bridge_error("opener: URL not allowed"));
    return;
  }
  if (auto failure = services_.opener->open_url(*url)) {
    reply(bridge_error("opener: " + *failure));
    return;
  }
  reply(bridge_ok(nullptr));
}

}  // namespace quillmoor

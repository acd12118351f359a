// Threads and ownership: see page_adapter_win.hpp.
#include "app/windows/page_adapter_win.hpp"

#include <utility>

#include "app/session/page_channel.hpp"
#include "commands/json.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {
namespace {

constexpr std::string_view RESIZED_EVENT = wire::event::window_resized;

}  // namespace

void PageAdapter::set_surface(WebviewSurface* surface) {
  surface_ = surface;
  if (surface_ != nullptr && shell_ != nullptr) surface_->set_bounds(shell_->client_rect());
}

void PageAdapter::start_session(PageSessionSetup setup) {
  session_ = std::make_unique<PageSession>(*this, std::move(setup));
}

void PageAdapter::end_session() {
  if (!session_) return;
  session_->page_gone();
  session_.reset();  // joins the async workers while the adapter still stands
}

void PageAdapter::on_web_message(std::string_view text, std::string_view source) {
  if (session_) deliver_page_post(*session_, text, source);
}

void PageAdapter::on_resized(const RECT& client) {
  if (surface_ != nullptr) surface_->set_bounds(client);
  const bool changed = client.right - client.left != last_client_.right - last_client_.left ||
                       client.bottom - client.top != last_client_.bottom - last_client_.top;
  last_client_ = client;
  if (!changed || !session_ || shell_ == nullptr) return;
  // The page works in CSS pixels, which are the window's logical pixels.
  const UINT dpi = shell_->dpi();
  Json payload = Json::object();
  const int scale = static_cast<int>(dpi);
  payload[wire::key::window_size::width] = MulDiv(client.right - client.left, USER_DEFAULT_SCREEN_DPI, scale);
  payload[wire::key::window_size::height] = MulDiv(client.bottom - client.top, USER_DEFAULT_SCREEN_DPI, scale);
  session_->notify(RESIZED_EVENT, payload);
}

void PageAdapter::on_moved() {
  if (surface_ != nullptr) surface_->notify_moved();
}

void PageAdapter::on_focused() {
  if (surface_ != nullptr) surface_->focus();
}

void PageAdapter::on_destroying() {
  // The page goes with the window; whatever is still under way answers no
  // one.
  if (session_) session_->page_gone();
  surface_ = nullptr;
}

void PageAdapter::minimize() {
  if (shell_ != nullptr) shell_->minimize();
}
void PageAdapter::toggle_maximize() {
  if (shell_ != nullptr) shell_->toggle_maximize();
}
void PageAdapter::close() {
  if (shell_ != nullptr) shell_->close();
}
bool PageAdapter::is_maximized() const { return shell_ != nullptr && shell_->is_maximized(); }
void PageAdapter::start_move_drag() {
  if (shell_ != nullptr) shell_->start_move_drag();
}
void PageAdapter::start_resize_drag(ResizeDirection direction) {
  if (shell_ != nullptr) shell_->start_resize_drag(direction);
}

void* PageAdapter::native_window(std::string_view label) const {
  if (shell_ == nullptr || label != label_) return nullptr;
  return shell_->handle();
}

void PageAdapter::post_to_page(const std::string& script) {
  // No view yet (the window's first sizes come before the view exists) or
  // none any more: there is no page to run the script in.
  if (surface_ != nullptr) surface_->execute_script(script);
}

void PageAdapter::post_to_main(std::function<void()> task) {
  if (shell_ != nullptr) shell_->post(std::move(task));
}

void PageAdapter::exit_with(int code) {
  if (shell_ != nullptr) shell_->exit_with(code);
}

}  // namespace quillmoor

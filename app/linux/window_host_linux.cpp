// The window host on Linux: a GTK 3 window holding one WebKitGTK 4.1 view,
// adapting GTK and WebKit to the portable `PageSession` (which owns the
// commands, the bridge and the event channel). The host is every service
// the page may use: the window's operations, the native dialogs and the URL
// opener.
//
// Ownership: `GtkHost` lives on the stack of `run_window_host` for the whole
// event loop and owns its `PageSession`. It holds references to the web
// context, the user content manager and the data manager; the window (and
// the view inside it) belongs to GTK's list of toplevels and is destroyed by
// the host. Every signal handler gets the host as user data and is
// disconnected, or dies with its widget, before the host goes. The page's
// lifetime ends at the window's destroy signal, which tells the session;
// from then on the session's event channel drops whatever was meant for the
// page, so nothing here checks again.
//
// Threads: all GTK and WebKit calls happen on the event-loop thread (the
// thread that called `run_window_host`). Other threads reach it only through
// the session's event channel, which calls `post_to_main`: it hands closures
// to the default main context with g_idle_add_full, the one GLib call made
// off that thread. One more thread, the host's own, asks the font
// configuration which of the style sheets' families this machine lacks
// while the web process starts; it reads only the compiled-in page, and
// its answer is taken (waited for, should it still run) on the event-loop
// thread when the first style sheet is served.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "app/session/asset_server.hpp"
#include "app/session/asset_table.hpp"
#include "app/linux/font_lists.hpp"
#include "app/session/host_script.hpp"
#include "app/linux/installed_fonts.hpp"
#include "app/linux/native_dialogs_linux.hpp"
#include "app/session/page_channel.hpp"
#include "app/session/page_session.hpp"
#include "app/session/preferred_languages.hpp"
#include "product/product.hpp"
#include "app/session/url_policy.hpp"
#include "app/session/window_host.hpp"
#include "core/desktop/gio_handles_linux.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {
namespace {

// The families the page's style sheets name that the font configuration lacks.
std::set<std::string> missing_page_fonts(const AssetTable& assets) {
  std::set<std::string> missing;
  try {
    for (const EmbeddedAsset& asset : assets.entries()) {
      if (!asset.media_type.starts_with("text/css")) continue;
      auto css = decompress_asset(asset);
      if (const auto* text = std::get_if<std::string>(&css)) {
        missing.merge(missing_font_families(*text, font_family_installed));
      }
    }
  } catch (const std::bad_alloc&) {
    return {};  // cannot tell: the sheets go out as built
  }
  return missing;
}

// Takes over a GObject reference the caller already owns.
template <class T>
gio::Object<T> adopt(T* object) {
  return gio::Object<T>(object);
}

// A copy of a GDK event (a GDK handle, so not among the GLib ones).
struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using EventCopy = std::unique_ptr<GdkEvent, GdkEventFree>;

// --- Fixed names --------------------------------------------------------------

constexpr const char* SCHEME = "quillmoor";
constexpr std::string_view ORIGIN_PREFIX = "quillmoor://app/";
constexpr const char* START_URI = "quillmoor://app/";
constexpr const char* MESSAGE_HANDLER = "quillmoor";
constexpr const char* RESIZED_EVENT = wire::event::window_resized;

bool is_app_uri(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(ORIGIN_PREFIX); }

// Runs a closure on the default main context from any thread. Always queued,
// never run in place, so an exit requested by a command runs after that
// command has been answered.
void post_to_default_context(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
          // Nothing posted here may take the event loop down.
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GdkWindowEdge edge_for(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::north:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::west:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeDirection::east:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeDirection::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeDirection::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

class GtkHost final : public WindowHost, public WindowOps, public NativeDialogs, public UrlOpener {
 public:
  GtkHost(HostAssembly assembly, AppConfig config) : assembly_(std::move(assembly)), config_(std::move(config)) {}

  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  ~GtkHost() override {
    if (session_) session_->page_gone();
    if (window_ != nullptr) {
      // Not through on_destroy: no event loop is left to quit.
      g_signal_handlers_disconnect_by_data(window_, this);
      if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
      gtk_widget_destroy(window_);
    }
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
    if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
    session_.reset();  // joins the async workers while the host still stands
  }

  std::optional<HostError> create();
  int run();

  // WindowOps
  void minimize() override { gtk_window_iconify(window()); }
  void toggle_maximize() override {
    if (gtk_window_is_maximized(window())) {
      gtk_window_unmaximize(window());
    } else {
      gtk_window_maximize(window());
    }
  }
  // The same road as the system's close gesture: delete-event, then destroy.
  void close() override { gtk_window_close(window()); }
  bool is_maximized() const override { return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE; }
  void start_move_drag() override;
  void start_resize_drag(ResizeDirection direction) override;

  // NativeDialogs
  void pick_folder(std::string title, std::function<void(std::optional<std::string>)> done) override {
    apply_theme();
    run_folder_picker(window(), title, std::move(done));
  }
  void pick_file(std::string title, std::vector<FileFilter> filters,
                 std::function<void(std::optional<std::string>)> done) override {
    apply_theme();
    run_file_picker(window(), title, filters, std::move(done));
  }
  void show_message(MessageDialogRequest request, std::function<void(std::string)> done) override {
    apply_theme();
    run_message_dialog(window(), std::move(request), std::move(done));
  }

  // UrlOpener
  std::optional<std::string> open_url(const std::string& url) override;

  // WindowHost
  void* native_window(std::string_view) const override { return nullptr; }

  // ScriptPageHost
  void post_to_page(const std::string& script) override;
  void post_to_main(std::function<void()> task) override { post_to_default_context(std::move(task)); }
  void exit_with(int code) override;

 private:
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  void apply_theme();
  void start_font_check();
  bool build_web_context();
  void hand_over_languages();
  void build_window();
  void build_view();

  // Signal handlers (event-loop thread).
  static void on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

  void open_if_allowed(WebKitNavigationAction* action);
  void notify_resized();

  HostAssembly assembly_;
  AppConfig config_;
  std::unique_ptr<PageSession> session_;

  gio::Object<WebKitWebsiteDataManager> data_manager_;
  gio::Object<WebKitWebContext> context_;
  gio::Object<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;    // owned by GTK's toplevel list; destroyed by us
  WebKitWebView* view_ = nullptr;  // owned by window_
  EventCopy last_press_;           // the press under way, for move and resize drags
  int last_width_ = 0;
  int last_height_ = 0;
  int exit_code_ = 0;
  gint64 last_crash_reload_ = 0;  // monotonic microseconds
  bool theme_applied_ = false;
  // The font families named by the page's style sheets that this machine
  // lacks; invalid where no thread could be had (the sheets then go as built).
  std::shared_future<std::set<std::string>> missing_fonts_;
};

std::optional<HostError> GtkHost::create() {
  start_font_check();
  // GTK must not read the command line: the program's one argument is a
  // folder, which may well look like a GTK option.
  // The program's name for the window class and the desktop file's
  // StartupWMClass, as GTK would take it from the command line.
  g_set_prgname(std::string(PROGRAM_NAME).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
      return HostError{
          "no graphical display: DISPLAY and WAYLAND_DISPLAY are both unset. Start Quillmoor from a desktop "
          "session, or give it a virtual display, for example: xvfb-run -a quillmoor"};
    }
    return HostError{std::string("cannot open the display ") + (display != nullptr ? display : wayland) +
                     ": check that the display server runs and that this user may connect to it"};
  }
  g_set_application_name(config_.product_name.c_str());

  if (!build_web_context()) return HostError{"cannot create the web context"};
  build_window();
  build_view();
  // Navigation starts as soon as the view exists: the web process starts up
  // while the rest is set up here. The page's first message is read by the
  // event loop, which runs only once all of it stands.
  webkit_web_view_load_uri(view_, (std::string(START_URI) + config_.main_window.page).c_str());
  PageSessionSetup session = main_window_session(config_, std::move(assembly_.commands), std::move(assembly_.arguments),
                                                 std::string(ORIGIN_PREFIX), PageServices{this, this, this});
  session.first_heard = std::move(assembly_.page_loaded);
  session_ = std::make_unique<PageSession>(*this, std::move(session));
  if (config_.main_window.visible) {
    gtk_widget_show_all(window_);
    if (config_.main_window.focus) gtk_window_present(window());
  }
  if (assembly_.startup_step) assembly_.startup_step(*this);
  return std::nullopt;
}

// GTK draws nothing of the main window that a theme shows: the page paints
// all of it, dark whatever the theme (the window's own background is set
// apart, and the page fixes its colour scheme). What the theme's dark
// variant changes is the native dialogs, so it is chosen before the first of
// them opens. Choosing it at start-up made GTK parse its style sheets a
// second time, about 45 ms before navigation could begin.
void GtkHost::apply_theme() {
  if (theme_applied_) return;
  theme_applied_ = true;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               config_.main_window.theme == WindowTheme::dark, nullptr);
}

// The answer is needed only some 300 ms from here, when the web process,
// started meanwhile, asks for the style sheet; loading fontconfig's
// configuration takes about 10 ms.
void GtkHost::start_font_check() {
  const AssetTable assets = *config_.assets;
  try {
    missing_fonts_ = std::async(std::launch::async, [assets] { return missing_page_fonts(assets); }).share();
  } catch (const std::system_error&) {
    // No thread: the style sheets go out as built, with the same fonts in the end.
  }
}

// The page picks its language from navigator.languages. Those follow the
// desktop's preferred languages in GLib's order (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), so LANGUAGE=ru gives the Russian page even where no
// Russian locale is generated. Must run before the page loads.
void GtkHost::hand_over_languages() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr; ++name) {
    names.emplace_back(*name);
  }
  const std::vector<std::string> tags = language_tags(names);
  if (tags.empty()) return;  // WebKit's own default then
  std::vector<const gchar*> list;
  list.reserve(tags.size() + 1);
  for (const std::string& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context_.get(), list.data());
}

bool GtkHost::build_web_context() {
  if (assembly_.profile) {
    // Both folders explicitly, so the profile is the program's own (named
    // after its identifier) and start-up knows which caches to clear.
    data_manager_ =
        adopt(webkit_website_data_manager_new("base-data-directory", assembly_.profile->data_dir.c_str(),
                                              "base-cache-directory", assembly_.profile->cache_dir.c_str(), nullptr));
  } else {
    data_manager_ = adopt(webkit_website_data_manager_new(nullptr));
  }
  if (!data_manager_) return false;
  context_ = adopt(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
  if (!context_) return false;
  // One local page: no point keeping memory caches for browsing.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  hand_over_languages();

  webkit_web_context_register_uri_scheme(context_.get(), SCHEME, on_uri_scheme_request, this, nullptr);
  // Secure makes the origin a secure context; cors-enabled lets module
  // scripts load. Never "local": module scripts then silently never run.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

  if (assembly_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = adopt(webkit_user_content_manager_new());
  const std::string script(host_script());
  const char* const allow_list[] = {"quillmoor://app/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_.get(), user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(content_.get(), "script-message-received::quillmoor", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_.get(), MESSAGE_HANDLER);
  return true;
}

void GtkHost::build_window() {
  const MainWindowConfig& wc = config_.main_window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = window();
  gtk_window_set_title(w, wc.title.c_str());
  gtk_window_set_default_size(w, wc.width, wc.height);
  gtk_window_set_resizable(w, wc.resizable);
  gtk_window_set_decorated(w, wc.decorations);
  if (wc.centred) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);

  gio::Object<GdkPixbuf> icon = adopt(gdk_pixbuf_new_from_data(
      config_.window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(WINDOW_ICON_SIZE),
      static_cast<int>(WINDOW_ICON_SIZE), static_cast<int>(WINDOW_ICON_SIZE * 4), nullptr, nullptr));
  if (icon) gtk_window_set_icon(w, icon.get());  // the window keeps its own reference

  // Transparency needs an RGBA visual set before the window is realised, and
  // a compositor; without one transparent pixels come out black, so the
  // window is then painted opaque dark instead.
  GdkScreen* screen = gtk_widget_get_screen(window_);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  if (wc.transparent && rgba != nullptr && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
}

void GtkHost::build_view() {
  gio::Object<WebKitSettings> settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  // Software drawing looks the same for this page and saves about 90 MB in
  // the web process.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       content_.get(), "settings", settings.get(), "is-controlled-by-automation",
                                       assembly_.automation ? TRUE : FALSE, nullptr));

  const bool see_through = gtk_widget_get_app_paintable(window_) != FALSE;
  GdkRGBA background{0.031, 0.031, 0.039, 1.0};  // the page's darkest tint
  if (see_through) background.alpha = 0.0;
  webkit_web_view_set_background_color(view_, &background);
  if (!see_through) {
    // The window itself shows through while the page loads.
    gio::Object<GtkCssProvider> css = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), "window { background-color: #08080a; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

int GtkHost::run() {
  gtk_main();
  return exit_code_;
}

// --- The page's origin ---------------------------------------------------------

void GtkHost::on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse answer;
  if (is_app_uri(uri) && path != nullptr) {
    std::string_view wanted = path;
    // The origin's root is the main window's page.
    std::string page = "/" + self->config_.main_window.page;
    if (wanted == "/") wanted = page;
    answer = serve_asset(*self->config_.assets, wanted, self->config_.content_security_policy);
    if (answer.status == 200 && answer.media_type.starts_with("text/css") && self->missing_fonts_.valid()) {
      answer.body = without_font_families(answer.body, self->missing_fonts_.get());
    }
  } else {
    answer = serve_asset(AssetTable({}), "", "");  // any other host: 404
  }

  auto* body = new std::string(std::move(answer.body));
  gio::Bytes bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body));
  gio::Object<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  bytes.reset();  // the stream keeps its own reference
  gio::Object<WebKitURISchemeResponse> response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), answer.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Set as a header too: the header set replaces the response's own, and
  // with nosniff a style sheet without its type is refused.
  soup_message_headers_append(headers, "Content-Type", answer.media_type.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// --- The bridge ------------------------------------------------------------------

void GtkHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (self->session_ == nullptr || self->view_ == nullptr || !jsc_value_is_string(value)) return;
  gio::Chars raw(jsc_value_to_string(value));
  const char* sender = webkit_web_view_get_uri(self->view_);
  deliver_page_post(*self->session_, raw ? std::string_view(raw.get()) : std::string_view(),
                    sender != nullptr ? std::string_view(sender) : std::string_view());
}

// Never called once the window is destroyed: the session has dropped the
// page by then (on_destroy).
void GtkHost::post_to_page(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkHost::exit_with(int code) {
  exit_code_ = code;
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

// --- Navigation ------------------------------------------------------------------

void GtkHost::open_if_allowed(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      !webkit_navigation_action_is_user_gesture(action)) {
    return;
  }
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && is_openable_url(uri, config_.permissions.url_forms)) open_url(uri);
}

gboolean GtkHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    self->open_if_allowed(action);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_app_uri(uri)) return FALSE;  // the default: go ahead
    // The page never leaves its own origin; a link elsewhere is handed to
    // the system (when its scheme is one the host may open) instead.
    self->open_if_allowed(action);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // responses: WebKit's default
}

GtkWidget* GtkHost::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window, ever
}

gboolean GtkHost::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  // TRUE swallows WebKit's own menu; the page has none of its own.
  return static_cast<GtkHost*>(data)->config_.main_window.context_menu ? FALSE : TRUE;
}

// --- Window operations -------------------------------------------------------------

gboolean GtkHost::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  // Kept for the page's drag requests, which arrive a moment later through
  // the bridge; GTK starts drags from a real press event.
  self->last_press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return FALSE;  // WebKit and the page still see the press
}

gboolean GtkHost::on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  // A drag request that arrives after the button came up must not start a
  // drag the user is no longer holding.
  static_cast<GtkHost*>(data)->last_press_.reset();
  return FALSE;
}

void GtkHost::start_move_drag() {
  if (!last_press_) return;
  const GdkEventButton& press = last_press_->button;
  gtk_window_begin_move_drag(window(), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  last_press_.reset();
}

void GtkHost::start_resize_drag(ResizeDirection direction) {
  if (!last_press_) return;
  const GdkEventButton& press = last_press_->button;
  gtk_window_begin_resize_drag(window(), edge_for(direction), static_cast<gint>(press.button),
                               static_cast<gint>(press.x_root), static_cast<gint>(press.y_root), press.time);
  last_press_.reset();
}

void GtkHost::notify_resized() {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window(), &width, &height);
  Json payload = Json::object();
  payload[wire::key::window_size::width] = width;
  payload[wire::key::window_size::height] = height;
  if (session_) session_->notify(RESIZED_EVENT, payload);
}

gboolean GtkHost::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (event->width != self->last_width_ || event->height != self->last_height_) {
    self->last_width_ = event->width;
    self->last_height_ = event->height;
    self->notify_resized();
  }
  return FALSE;
}

gboolean GtkHost::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // Maximising can arrive before (or without) a size change of its own.
  if ((event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0) {
    static_cast<GtkHost*>(data)->notify_resized();
  }
  return FALSE;
}

void GtkHost::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (self->session_) self->session_->page_gone();
  self->window_ = nullptr;
  self->view_ = nullptr;
  gtk_main_quit();
}

void GtkHost::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->view_ == nullptr) return;
  // The window has no frame of its own: without its page it could not even
  // be closed. Load the page again; a page that dies again at once would
  // only loop, so the window then closes instead.
  const gint64 now = g_get_monotonic_time();
  if (self->last_crash_reload_ != 0 && now - self->last_crash_reload_ < 10 * G_USEC_PER_SEC) {
    self->exit_code_ = 1;
    gtk_widget_destroy(self->window_);
    return;
  }
  self->last_crash_reload_ = now;
  webkit_web_view_reload(self->view_);
}

// --- The opener ------------------------------------------------------------------------

std::optional<std::string> GtkHost::open_url(const std::string& url) {
  GError* raw = nullptr;
  if (gtk_show_uri_on_window(window(), url.c_str(), GDK_CURRENT_TIME, &raw)) return std::nullopt;
  gio::Error error(raw);
  return std::string(error ? error->message : "cannot open the URL");
}

// --- WebDriver ---------------------------------------------------------------------------

void GtkHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(PROGRAM_NAME).c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(PRODUCT_VERSION_MAJOR),
                                      static_cast<guint64>(PRODUCT_VERSION_MINOR),
                                      static_cast<guint64>(PRODUCT_VERSION_PATCH));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* GtkHost::on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session drives the one real window rather than a new one.
  return static_cast<GtkHost*>(data)->view_;
}

}  // namespace

std::variant<int, HostError> run_window_host(HostAssembly assembly, AppConfig config) {
  if (config.assets == nullptr) return HostError{"no page to show"};
  GtkHost host(std::move(assembly), std::move(config));
  if (auto error = host.create()) return *error;
  return host.run();
}

}  // namespace quillmoor

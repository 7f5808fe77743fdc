// The window shell on GTK 3 and WebKitGTK 4.1: the one window, labelled
// "main", showing the embedded page under the private "dorv" scheme, with the
// page's command transport. Created on the GTK main thread after gtk_init;
// only the Shell interface may be used from other threads.

#include "app/shell_linux.hpp"

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "app/bridge.hpp"
#include "app/color_scheme.hpp"
#include "app/animations_linux.hpp"
#include "app/contrast.hpp"
#include "app/display_server.hpp"
#include "app/embedded_page.hpp"
#include "app/shell.hpp"
#include "platform/glib_handles.hpp"
#include "app/transport.hpp"
#include "dorv/content_security_policy.hpp"
#include "dorv/settings.hpp"

namespace dorv::app {
namespace {

constexpr std::string_view window_label = "main";
constexpr std::string_view scheme = "dorv";
constexpr std::string_view page_origin = "dorv://localhost";
constexpr std::string_view message_handler = "dorv";
// From ui/content-security-policy.txt, which the page's tests serve too; a
// literal, so its text ends with a NUL.
constexpr const char* content_security_policy = dorv::content_security_policy.data();

constexpr int initial_width = 820;
constexpr int initial_height = 900;
constexpr int minimum_width = 420;
constexpr int minimum_height = 480;
// #0A0A0B, the page's darkest ink: nothing light shows before the page paints.
constexpr GdkRGBA background = {10 / 255.0, 10 / 255.0, 11 / 255.0, 1.0};
constexpr const char* window_css = "window { background-color: #0A0A0B; }";

// WebKit slows the timers of a page that is not visible; the page's timers
// must keep their rate while the window is hidden.
constexpr std::array<std::string_view, 1> disabled_webkit_features = {
    "HiddenPageDOMTimerThrottling"};

bool is_page_uri(std::string_view uri) {
  return uri.starts_with(page_origin) && uri.size() > page_origin.size() &&
         uri[page_origin.size()] == '/';
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedFile* file = nullptr;
  if (uri != nullptr && path != nullptr && is_page_uri(uri)) {
    file = find_page_file(page_files(), path);
  }
  std::optional<std::string> body;
  if (file != nullptr) {
    if (auto bytes = inflate_page_file(*file)) body = std::move(*bytes);
  }
  if (!body) {
    const GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                      "%s is not part of the page", path != nullptr ? path : "?"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const auto length = static_cast<gint64>(body->size());
  auto* text = new std::string(std::move(*body));
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, text));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  const std::string type = file->mime_type.starts_with("text/")
                               ? std::string(file->mime_type) + "; charset=utf-8"
                               : std::string(file->mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The context menu keeps only editing actions: navigation items would
// reload or leave the page, which is loaded exactly once per process.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return true;
    default: return false;
  }
}

// A page process that ends more often than this is not restarted again.
constexpr std::size_t max_restarts_per_window = 3;
constexpr std::chrono::seconds restart_window{60};
constexpr const char* page_given_up_html =
    "<!doctype html><meta charset=utf-8><title>Dorv</title><style>body{margin:0;display:grid;"
    "place-items:center;min-height:100vh;background:#0a0a0b;color:#d6d2c8;"
    "font:15px/1.5 sans-serif}p{max-width:28rem;padding:2rem;text-align:center}</style>"
    "<p>Dorv's page stopped working several times in a row, so it was not started again. "
    "Quit Dorv from its menu and open it again.</p>";

class GtkShell final : public Shell, public PageWindow {
 public:
  GtkShell(App& app, const CommandTable& commands, const ShellConfig& config);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;
  GtkShell(GtkShell&&) = delete;
  GtkShell& operator=(GtkShell&&) = delete;

  using Shell::show_window;
  void show_window(Activation activation) override {
    app_.owner.post([this, activation = std::move(activation)] { present(activation); });
  }
  void emit(std::string event, JsonText payload) override {
    app_.owner.post([this, event = std::move(event), payload = std::move(payload)] {
      transport_.emit(event, payload);
    });
  }
  void quit() override {
    app_.owner.post([] { gtk_main_quit(); });
  }

  // What the page's window operations act on.
  void set_dark(bool dark) override;
  [[nodiscard]] bool is_dark() const override { return dark_; }
  void start_dragging() override;
  void toggle_maximize() override;
  [[nodiscard]] bool is_visible() const override {
    return gtk_widget_get_visible(window_) != FALSE;
  }
  [[nodiscard]] bool is_maximized() const override {
    return gtk_window_is_maximized(GTK_WINDOW(window_)) != 0;
  }
  [[nodiscard]] bool is_focused() const override {
    return gtk_window_is_active(GTK_WINDOW(window_)) != 0;
  }
  [[nodiscard]] int scale_factor() const override { return gtk_widget_get_scale_factor(window_); }
  [[nodiscard]] ColorScheme desktop_color_scheme() const override {
    return color_scheme_->current();
  }
  [[nodiscard]] Contrast desktop_contrast() const override { return contrast_->current(); }
  void set_zoom(double level) override { webkit_web_view_set_zoom_level(view_, level); }

 private:
  void build_window(const ShellConfig& config);
  static GObjectPtr<WebKitWebContext> make_web_context();
  GObjectPtr<WebKitUserContentManager> make_content_manager();
  static GObjectPtr<WebKitSettings> make_settings(const ShellConfig& config);
  void make_view(WebKitWebContext* context, WebKitUserContentManager* content,
                 WebKitSettings* settings);
  void make_window();
  void present(const Activation& activation);
  void run_script(const std::string& script);

  // Signal handlers.
  static gboolean on_delete(GtkWidget* widget, GdkEvent* /*unused*/, gpointer /*unused*/);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_button(GtkWidget* /*unused*/, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* /*unused*/, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer /*self*/);
  static gboolean on_context_menu(WebKitWebView* /*unused*/, WebKitContextMenu* menu,
                                  GdkEvent* /*unused*/, WebKitHitTestResult* /*unused*/,
                                  gpointer /*unused*/);
  static void on_load_changed(WebKitWebView* /*unused*/, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason /*unused*/,
                                        gpointer /*self*/);
  static gboolean on_message(WebKitUserContentManager* /*unused*/, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  // Loads the view through one of the shell's own loads, the only
  // navigations the view is allowed.
  void load_own(const std::function<void()>& load);

  App& app_;
  PageTransport transport_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  bool dark_ = true;
  std::unique_ptr<ColorSchemeSource> color_scheme_;
  std::unique_ptr<ContrastSource> contrast_;
  // The desktop's wish for less motion, when only the portal knows it, handed
  // to GTK, whose setting WebKit turns into the page's `prefers-reduced-motion`.
  PortalAnimations animations_;
  // Navigations the shell started itself and has not seen committed yet.
  int own_loads_pending_ = 0;
  // When the page was last brought back after its process ended, and
  // whether it has been given up on.
  std::deque<std::chrono::steady_clock::time_point> recent_restarts_;
  bool page_given_up_ = false;
  // The last pointer press on the page, from which a move-drag may start.
  struct Press {
    guint button;
    gint x_root;
    gint y_root;
    guint32 time;
  };
  std::optional<Press> press_;
};

GtkShell::GtkShell(App& app, const CommandTable& commands, const ShellConfig& config)
    : app_(app),
      transport_(app, commands, *this, [this](const std::string& script) { run_script(script); }) {
  // The desktop's preference, read on this thread, whose loop delivers its changes.
  color_scheme_ = create_system_color_scheme_source([this](ColorScheme preferred) {
    transport_.emit(color_scheme_event, json_text(Json(color_scheme_name(preferred))));
  });
  contrast_ = create_system_contrast_source([this](Contrast wanted) {
    transport_.emit(contrast_event, json_text(Json(contrast_name(wanted))));
  });
  build_window(config);
}

GtkShell::~GtkShell() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void GtkShell::build_window(const ShellConfig& config) {
  auto context = make_web_context();
  auto content = make_content_manager();
  auto settings = make_settings(config);
  make_view(context.get(), content.get(), settings.get());
  set_dark(true);
  make_window();
  const std::string start = std::string(page_origin) + config.start_path;
  // WebKit starts the page's process here, within this call.
  load_own([&] { webkit_web_view_load_uri(view_, start.c_str()); });
}

void GtkShell::load_own(const std::function<void()>& load) {
  ++own_loads_pending_;
  load();
}

// The page's local storage lives in the application's own folder, apart from
// other WebKit programs; the page itself comes from memory under the private
// scheme.
GObjectPtr<WebKitWebContext> GtkShell::make_web_context() {
  const std::string identifier(settings::identifier);
  const GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  const GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
  const GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data.get()));
  // The page's document asks for its fonts ahead of its stylesheet; the
  // stylesheet's own requests for them find them in the memory cache only
  // when it keeps resources that nothing uses for the moment (the document
  // viewer model drops them at once, and the fonts were read twice).
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  webkit_web_context_register_uri_scheme(context.get(), std::string(scheme).c_str(),
                                         serve_page_file, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context.get()), std::string(scheme).c_str());
  return context;
}

// The bridge script at document start and the message handler it posts to.
GObjectPtr<WebKitUserContentManager> GtkShell::make_content_manager() {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string bridge = page_bridge_script(message_handler);
  const Handle<WebKitUserScript*, webkit_user_script_unref> script(
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  const std::string signal = "script-message-with-reply-received::" + std::string(message_handler);
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), std::string(message_handler).c_str(), nullptr);
  return content;
}

GObjectPtr<WebKitSettings> GtkShell::make_settings(const ShellConfig& config) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings.get(), static_cast<gboolean>(config.console_to_stdout));
  // A page of text and a table gains nothing from GPU compositing, and its
  // buffers and GL state cost the web process about a third of its memory.
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  const Handle<WebKitFeatureList*, webkit_feature_list_unref> features(
      webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    for (const auto disabled : disabled_webkit_features) {
      if (id == disabled) webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
    }
  }
  return settings;
}

void GtkShell::make_view(WebKitWebContext* context, WebKitUserContentManager* content,
                         WebKitSettings* settings) {
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
}

// The toplevel "main" window around the view.
void GtkShell::make_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, std::string(window_label).c_str());
  gtk_window_set_title(GTK_WINDOW(window_), std::string(settings::product_name).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), initial_width, initial_height);
  GdkGeometry hints{};
  hints.min_width = minimum_width;
  hints.min_height = minimum_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  const GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), window_css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

// The time to show the window with, on the display's clock; GDK_CURRENT_TIME
// leaves it to GTK (the launch's own time at start-up).
guint32 activation_time(GtkWidget* window, const Activation& activation) {
  if (activation.timestamp != 0) return activation.timestamp;
  if (const auto launched = startup_time(activation.startup_id); launched != 0) return launched;
#ifdef GDK_WINDOWING_X11
  GdkWindow* native = gtk_widget_get_window(window);
  if (activation.by_user && native != nullptr && GDK_IS_X11_WINDOW(native)) {
    return gdk_x11_get_server_time(native);
  }
#endif
  return GDK_CURRENT_TIME;
}

void GtkShell::present(const Activation& activation) {
  if (window_ == nullptr) return;
  auto* window = GTK_WINDOW(window_);
  gtk_widget_realize(window_);
  const guint32 time = activation_time(window_, activation);
  // A launch that handed over to this process: its startup feedback ends
  // once the window shows.
  if (!activation.startup_id.empty()) {
    gtk_window_set_startup_id(window, activation.startup_id.c_str());
  }
#ifdef GDK_WINDOWING_X11
  // The window's own record of its user's last action: window managers
  // compare it with the focused window's when the window maps.
  GdkWindow* native = gtk_widget_get_window(window_);
  if (time != GDK_CURRENT_TIME && native != nullptr && GDK_IS_X11_WINDOW(native)) {
    gdk_x11_window_set_user_time(native, time);
  }
#endif
  // Three independent requests; none of them reports a failure. The time goes
  // with the showing and the focus request alike.
  if (display_server() == DisplayServer::wayland) {
    // Each focus request spends an activation token (a second launch's,
    // which GtkApplication handed to GTK, or one GTK asks the compositor
    // for): one request, showing and focusing at once.
    gtk_window_deiconify(window);
    gtk_window_present_with_time(window, time);
    return;
  }
  if (gtk_widget_get_visible(window_) == 0) gtk_window_present_with_time(window, time);
  gtk_window_deiconify(window);
  gtk_window_present_with_time(window, time);
  // The keyboard goes to the page, not to the window around it.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkShell::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, "dorv://native/event.js",
                                      nullptr, nullptr, nullptr);
}

void GtkShell::set_dark(bool dark) {
  dark_ = dark;
  // Every write reloads the whole theme (tens of milliseconds on the main
  // thread, while the page waits for its first chart), even an unchanged one.
  GtkSettings* gtk = gtk_settings_get_default();
  gboolean current = FALSE;
  g_object_get(gtk, "gtk-application-prefer-dark-theme", &current, nullptr);
  if ((current != FALSE) == dark) return;
  g_object_set(gtk, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

void GtkShell::start_dragging() {
  if (press_ && window_ != nullptr) {
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_->button),
                               press_->x_root, press_->y_root, press_->time);
    press_.reset();
  }
}

void GtkShell::toggle_maximize() {
  if (gtk_window_is_maximized(GTK_WINDOW(window_)) != 0) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

gboolean GtkShell::on_delete(GtkWidget* widget, GdkEvent* /*unused*/, gpointer /*unused*/) {
  // Closing only hides: the page, its state and its timers stay alive.
  gtk_widget_hide(widget);
  return TRUE;
}

gboolean GtkShell::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_w:
      // The same close interception as the window's close button.
      gtk_window_close(GTK_WINDOW(widget));
      return TRUE;
    case GDK_KEY_q: static_cast<GtkShell*>(self)->quit(); return TRUE;
    default: return FALSE;
  }
}

gboolean GtkShell::on_button(GtkWidget* /*unused*/, GdkEventButton* event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    shell->press_ = Press{event->button, static_cast<gint>(event->x_root),
                          static_cast<gint>(event->y_root), event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    shell->press_.reset();
  }
  return FALSE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView* /*unused*/, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // The page is loaded once: the window never navigates anywhere, not even
    // to the page itself (a form's submit, a script's reload), except by the
    // shell's own loads.
    if (static_cast<GtkShell*>(self)->own_loads_pending_ == 0) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean GtkShell::on_context_menu(WebKitWebView* /*unused*/, WebKitContextMenu* menu,
                                   GdkEvent* /*unused*/, WebKitHitTestResult* /*unused*/,
                                   gpointer /*unused*/) {
  std::vector<WebKitContextMenuItem*> remove;
  bool last_kept_is_separator = true;  // drops leading and doubled separators
  WebKitContextMenuItem* trailing = nullptr;
  bool any_action = false;
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    if (webkit_context_menu_item_is_separator(item) != 0) {
      if (last_kept_is_separator) {
        remove.push_back(item);
      } else {
        last_kept_is_separator = true;
        trailing = item;
      }
    } else if (is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      last_kept_is_separator = false;
      trailing = nullptr;
      any_action = true;
    } else {
      remove.push_back(item);
    }
  }
  if (!any_action) return TRUE;  // nothing worth a menu
  if (trailing != nullptr) remove.push_back(trailing);
  for (auto* item : remove) webkit_context_menu_remove(menu, item);
  return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView* /*unused*/, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* shell = static_cast<GtkShell*>(self);
  // A new document has none of the old one's listeners, and the shell's own
  // load has been used.
  shell->transport_.forget_listeners();
  shell->own_loads_pending_ = 0;
}

void GtkShell::on_web_process_terminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason /*unused*/,
                                         gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->page_given_up_) return;
  // The page's process died (a crash or memory pressure): bring the page
  // back, but only a few times a minute, so that a page that keeps crashing
  // does not keep the computer busy restarting it.
  const auto now = std::chrono::steady_clock::now();
  auto& restarts = shell->recent_restarts_;
  while (!restarts.empty() && now - restarts.front() > restart_window) restarts.pop_front();
  if (restarts.size() < max_restarts_per_window) {
    restarts.push_back(now);
    shell->load_own([view] { webkit_web_view_reload(view); });
    return;
  }
  shell->page_given_up_ = true;
  shell->load_own([view] { webkit_web_view_load_html(view, page_given_up_html, nullptr); });
}

// Holds one pending answer to the page until the request is answered.
struct PendingReply {
  Handle<WebKitScriptMessageReply*, webkit_script_message_reply_unref> reply;
  GObjectPtr<JSCContext> context;
  explicit PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
};

gboolean GtkShell::on_message(WebKitUserContentManager* /*unused*/, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Responder respond = [pending](Answer answer) {
    if (answer) {
      const GObjectPtr<JSCValue> result(
          jsc_value_new_from_json(pending->context.get(), answer->text.c_str()));
      webkit_script_message_reply_return_value(pending->reply.get(), result.get());
    } else {
      webkit_script_message_reply_return_error_message(pending->reply.get(),
                                                       answer.error().c_str());
    }
  };
  // Commands are answered only for the embedded page of the main window.
  const char* uri = webkit_web_view_get_uri(shell->view_);
  if (uri == nullptr || !is_page_uri(uri) || (jsc_value_is_string(value) == 0)) {
    respond(fail("commands are only available to the application's own page"));
    return TRUE;
  }
  const GCharPtr message(jsc_value_to_string(value));
  shell->transport_.handle_message(message.get(), std::move(respond));
  return TRUE;
}

}  // namespace

void prefer_dark_theme_at_start() {
  // GTK loads its theme when its settings are first made, in the variant
  // their defaults ask for; setting the dark preference afterwards loads the
  // whole theme a second time (tens of milliseconds before the page can
  // start loading). So the default itself asks for dark. A preference the
  // user's GTK settings file gives still wins, and the page's light theme
  // still switches it off.
  const Handle<GObjectClass*, g_type_class_unref> settings_class(
      static_cast<GObjectClass*>(g_type_class_ref(GTK_TYPE_SETTINGS)));
  // Borrowed from the class.
  GParamSpec* prefer_dark =
      g_object_class_find_property(settings_class.get(), "gtk-application-prefer-dark-theme");
  if (prefer_dark != nullptr && G_IS_PARAM_SPEC_BOOLEAN(prefer_dark)) {
    G_PARAM_SPEC_BOOLEAN(prefer_dark)->default_value = TRUE;
  }
}

Result<std::unique_ptr<Shell>> make_shell(App& app, const CommandTable& commands,
                                          const ShellConfig& config) {
  if (find_page_file(page_files(), config.start_path) == nullptr) {
    return fail("the page's entry document " + config.start_path + " is not embedded");
  }
  return std::make_unique<GtkShell>(app, commands, config);
}

}  // namespace dorv::app

// One Dorv per session through GtkApplication: the application identifier is
// the well-known name on the session bus, and a later launch's activation
// arrives as GApplication's "activate".

#include <string>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/glib_handles.hpp"
#include "app/single_instance.hpp"
#include "dorv/settings.hpp"

namespace dorv::app {
namespace {

constexpr const char* startup_id_variable = "DESKTOP_STARTUP_ID";

// The startup-notification id the launch that handed over brought with it,
// which GtkApplication gives the display before "activate".
std::string handed_startup_id() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    const char* id = gdk_x11_display_get_startup_notification_id(display);
    if (id != nullptr) return id;
  }
#endif
  return {};
}

class GtkSingleInstance final : public SingleInstance {
 public:
  explicit GtkSingleInstance(GtkApplication* application) : application_(application) {
    g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activated), this);
  }
  ~GtkSingleInstance() override { g_signal_handlers_disconnect_by_data(application_.get(), this); }
  GtkSingleInstance(const GtkSingleInstance&) = delete;
  GtkSingleInstance& operator=(const GtkSingleInstance&) = delete;
  GtkSingleInstance(GtkSingleInstance&&) = delete;
  GtkSingleInstance& operator=(GtkSingleInstance&&) = delete;

  [[nodiscard]] bool primary() const override {
    return g_application_get_is_remote(G_APPLICATION(application_.get())) == 0;
  }
  void on_activate(std::function<void(Activation)> handler) override {
    handler_ = std::move(handler);
  }

 private:
  static void on_activated(GApplication* /*unused*/, gpointer data) {
    auto* self = static_cast<GtkSingleInstance*>(data);
    if (!self->handler_) return;
    Activation activation;
    activation.startup_id = handed_startup_id();
    activation.by_user = true;
    self->handler_(std::move(activation));
  }

  GObjectPtr<GtkApplication> application_;
  std::function<void(Activation)> handler_;
};

}  // namespace

Result<std::unique_ptr<SingleInstance>> claim_single_instance(const std::string& startup_id,
                                                              bool show_running) {
  const std::string identifier(settings::identifier);
  GtkApplication* raw = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (raw == nullptr) return fail("the application identifier " + identifier + " is not valid");
  auto instance = std::make_unique<GtkSingleInstance>(raw);
  GError* raw_error = nullptr;
  if (g_application_register(G_APPLICATION(raw), nullptr, &raw_error) == 0) {
    GErrorPtr error(raw_error);
    return fail("could not register " + identifier + " on the session bus: " + error->message);
  }
  if (instance->primary() || !show_running) {
    return std::unique_ptr<SingleInstance>(std::move(instance));
  }
  // The running instance shows its window. GTK took this launch's
  // startup-notification id from the environment when it opened the display;
  // it goes along with the activation.
  if (!startup_id.empty()) g_setenv(startup_id_variable, startup_id.c_str(), TRUE);
  g_application_activate(G_APPLICATION(raw));
  g_unsetenv(startup_id_variable);
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(raw))) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return std::unique_ptr<SingleInstance>(std::move(instance));
}

}  // namespace dorv::app

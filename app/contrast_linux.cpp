// The desktop's contrast preference on Linux, from the first of these that
// there is:
//
// 1. the XDG desktop portal's Settings interface (namespace
//    "org.freedesktop.appearance", key "contrast": 1 asks for more), watched
//    through its SettingChanged signal;
// 2. the GTK theme: "HighContrast" or "HighContrastInverse" (from GTK_THEME
//    or the theme setting) asks for more.
//
// As with the colour scheme, the portal is asked without waiting: until it
// answers (or when it is not there) the theme's reading holds, and the
// portal's answer then counts as a change.

#include <string_view>
#include <utility>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "app/contrast.hpp"
#include "platform/glib_handles.hpp"

namespace dorv::app {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_settings = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* contrast_key = "contrast";
constexpr int portal_timeout_ms = 10'000;

// 1 is "higher contrast"; anything else is no preference. Older portals wrap
// the value in one more variant.
Contrast from_portal_value(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  const bool more =
      g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(inner) == 1;
  g_variant_unref(inner);
  return more ? Contrast::more : Contrast::normal;
}

// GTK_THEME may carry a variant after a colon ("HighContrast:dark").
Contrast from_theme_name(std::string_view name) {
  name = name.substr(0, name.find(':'));
  return name == "HighContrast" || name == "HighContrastInverse" ? Contrast::more
                                                                 : Contrast::normal;
}

class LinuxContrastSource final : public ContrastSource {
 public:
  explicit LinuxContrastSource(ContrastChanged changed) : changed_(std::move(changed)) {
    start_theme();
    ask_portal();
  }

  ~LinuxContrastSource() override {
    g_cancellable_cancel(cancellable_.get());
    if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    stop_theme();
  }

  LinuxContrastSource(const LinuxContrastSource&) = delete;
  LinuxContrastSource& operator=(const LinuxContrastSource&) = delete;

  Contrast current() const override { return contrast_; }

 private:
  void set(Contrast contrast) {
    if (contrast == contrast_) return;
    contrast_ = contrast;
    if (changed_) changed_(contrast);
  }

  void ask_portal() {
    GError* error = nullptr;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) {
      g_clear_error(&error);
      return;
    }
    // Subscribed before asking, so that no change falls between the two.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), portal_name, portal_settings, "SettingChanged", portal_path,
        appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, this, nullptr);
    read_portal("ReadOne");
  }

  void read_portal(const char* method) {
    g_dbus_connection_call(bus_.get(), portal_name, portal_path, portal_settings, method,
                           g_variant_new("(ss)", appearance_namespace, contrast_key),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms,
                           cancellable_.get(), on_read, this);
  }

  static void on_read(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply == nullptr) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      const bool old_portal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      g_error_free(error);
      if (cancelled) return;  // `data` is gone
      auto* self = static_cast<LinuxContrastSource*>(data);
      if (old_portal && !self->tried_read_) {
        self->tried_read_ = true;
        self->read_portal("Read");
      }
      return;  // no portal, or a portal without the key: the theme holds
    }
    auto* self = static_cast<LinuxContrastSource*>(data);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    self->follow_portal(from_portal_value(value));
    g_variant_unref(value);
    g_variant_unref(reply);
  }

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (std::string_view(name_space) == appearance_namespace &&
        std::string_view(key) == contrast_key) {
      static_cast<LinuxContrastSource*>(data)->follow_portal(from_portal_value(value));
    }
    g_variant_unref(value);
  }

  // The portal answered: it is the source from now on.
  void follow_portal(Contrast contrast) {
    stop_theme();
    set(contrast);
  }

  void start_theme() {
    GtkSettings* gtk = gtk_settings_get_default();
    if (gtk == nullptr) return;
    gtk_settings_ = GTK_SETTINGS(g_object_ref(gtk));
    theme_handler_ =
        g_signal_connect(gtk, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), this);
    contrast_ = read_theme();
  }

  void stop_theme() {
    if (gtk_settings_ == nullptr) return;
    if (theme_handler_ != 0) g_signal_handler_disconnect(gtk_settings_, theme_handler_);
    g_object_unref(gtk_settings_);
    theme_handler_ = 0;
    gtk_settings_ = nullptr;
  }

  Contrast read_theme() const {
    if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
      return from_theme_name(forced);
    }
    gchar* name = nullptr;
    g_object_get(gtk_settings_, "gtk-theme-name", &name, nullptr);
    const Contrast contrast = from_theme_name(name != nullptr ? name : "");
    g_free(name);
    return contrast;
  }

  static void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<LinuxContrastSource*>(data);
    self->set(self->read_theme());
  }

  ContrastChanged changed_;
  Contrast contrast_ = Contrast::normal;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  bool tried_read_ = false;
  GtkSettings* gtk_settings_ = nullptr;
  gulong theme_handler_ = 0;
};

}  // namespace

std::unique_ptr<ContrastSource> create_system_contrast_source(ContrastChanged changed) {
  return std::make_unique<LinuxContrastSource>(std::move(changed));
}

}  // namespace dorv::app

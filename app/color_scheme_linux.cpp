// The desktop's colour scheme on Linux, from the first of these that there is:
//
// 1. the XDG desktop portal's Settings interface (namespace
//    "org.freedesktop.appearance", key "color-scheme"), watched through its
//    SettingChanged signal: the one source every current desktop offers;
// 2. GSettings "org.gnome.desktop.interface" "color-scheme", when that schema
//    with that key is installed (asking GSettings for a missing schema ends
//    the process, so it is looked up first);
// 3. the GTK theme name: one ending in "-dark" (or a GTK_THEME with the
//    ":dark" variant) is dark, another theme that someone chose is light.
//
// With a desktop that has settings, only a preference for dark is dark: "no
// preference" is what GNOME's default (light) style reports, and what the
// web's prefers-color-scheme reads as light. With none of the three, GTK's
// own default theme counts as dark, the design's default. The portal is
// asked without waiting: until it answers (or when it is not there) the
// fallback's reading holds, and its answer then counts as a change.

#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "app/color_scheme.hpp"
#include "platform/glib_handles.hpp"

namespace dorv::app {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_settings = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";
// A portal is started on demand; give it time, but never wait on it.
constexpr int portal_timeout_ms = 10'000;

constexpr const char* gnome_interface_schema = "org.gnome.desktop.interface";
// The theme GTK 3 uses when nobody chose one.
constexpr std::string_view gtk_default_theme = "Adwaita";

// The portal's value: 1 prefers dark, 2 prefers light, anything else is no
// preference, which reads as light. Older portals wrap the value in one more
// variant.
ColorScheme from_portal_value(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  const bool light =
      !g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) || g_variant_get_uint32(inner) != 1;
  g_variant_unref(inner);
  return light ? ColorScheme::light : ColorScheme::dark;
}

bool ends_with_dark(std::string_view name) {
  constexpr std::string_view suffix = "-dark";
  if (name.size() < suffix.size()) return false;
  const auto tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  }
  return true;
}

// GTK_THEME ("Name" or "Name:variant") overrides the setting when set.
ColorScheme from_theme_name(std::string_view name, bool from_environment) {
  if (from_environment) {
    const auto colon = name.find(':');
    if (colon != std::string_view::npos) {
      if (name.substr(colon + 1) == "dark") return ColorScheme::dark;
      name = name.substr(0, colon);
    }
  }
  if (name.empty() || ends_with_dark(name)) return ColorScheme::dark;
  if (name == gtk_default_theme && !from_environment) return ColorScheme::dark;
  return ColorScheme::light;
}

class LinuxColorSchemeSource final : public ColorSchemeSource {
 public:
  explicit LinuxColorSchemeSource(ColorSchemeChanged changed) : changed_(std::move(changed)) {
    start_fallback();
    ask_portal();
  }

  ~LinuxColorSchemeSource() override {
    g_cancellable_cancel(cancellable_.get());
    if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    stop_fallback();
  }

  LinuxColorSchemeSource(const LinuxColorSchemeSource&) = delete;
  LinuxColorSchemeSource& operator=(const LinuxColorSchemeSource&) = delete;

  ColorScheme current() const override { return scheme_; }

 private:
  void set(ColorScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    if (changed_) changed_(scheme);
  }

  // --- the portal ---------------------------------------------------------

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
                           g_variant_new("(ss)", appearance_namespace, color_scheme_key),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms,
                           cancellable_.get(), on_read, this);
  }

  static void on_read(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply == nullptr) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      // ReadOne is newer than the portal's first version; Read answers the same.
      const bool old_portal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      g_error_free(error);
      if (cancelled) return;  // `data` is gone
      auto* self = static_cast<LinuxColorSchemeSource*>(data);
      if (old_portal && !self->tried_read_) {
        self->tried_read_ = true;
        self->read_portal("Read");
      }
      return;  // no portal, or no such setting: the fallback holds
    }
    auto* self = static_cast<LinuxColorSchemeSource*>(data);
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
        std::string_view(key) == color_scheme_key) {
      static_cast<LinuxColorSchemeSource*>(data)->follow_portal(from_portal_value(value));
    }
    g_variant_unref(value);
  }

  // The portal answered: it is the source from now on.
  void follow_portal(ColorScheme scheme) {
    stop_fallback();
    set(scheme);
  }

  // --- GSettings, then the GTK theme ----------------------------------------

  void start_fallback() {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas != nullptr ? g_settings_schema_source_lookup(schemas, gnome_interface_schema, TRUE)
                           : nullptr;
    if (schema != nullptr && g_settings_schema_has_key(schema, color_scheme_key)) {
      settings_.reset(g_settings_new_full(schema, nullptr, nullptr));
      settings_handler_ = g_signal_connect(settings_.get(), "changed::color-scheme",
                                           G_CALLBACK(on_gsettings_changed), this);
      scheme_ = read_gsettings();
    } else if (GtkSettings* gtk = gtk_settings_get_default(); gtk != nullptr) {
      gtk_settings_ = GTK_SETTINGS(g_object_ref(gtk));
      theme_handler_ =
          g_signal_connect(gtk, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), this);
      scheme_ = read_theme();
    }
    if (schema != nullptr) g_settings_schema_unref(schema);
  }

  void stop_fallback() {
    if (settings_ && settings_handler_ != 0)
      g_signal_handler_disconnect(settings_.get(), settings_handler_);
    settings_handler_ = 0;
    settings_.reset();
    if (gtk_settings_ != nullptr) {
      if (theme_handler_ != 0) g_signal_handler_disconnect(gtk_settings_, theme_handler_);
      g_object_unref(gtk_settings_);
    }
    theme_handler_ = 0;
    gtk_settings_ = nullptr;
  }

  ColorScheme read_gsettings() const {
    GCharPtr value(g_settings_get_string(settings_.get(), color_scheme_key));
    return std::string_view(value.get()) == "prefer-dark" ? ColorScheme::dark : ColorScheme::light;
  }

  ColorScheme read_theme() const {
    if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
      return from_theme_name(forced, true);
    }
    gchar* name = nullptr;
    g_object_get(gtk_settings_, "gtk-theme-name", &name, nullptr);
    const ColorScheme scheme = from_theme_name(name != nullptr ? name : "", false);
    g_free(name);
    return scheme;
  }

  static void on_gsettings_changed(GSettings*, const gchar*, gpointer data) {
    auto* self = static_cast<LinuxColorSchemeSource*>(data);
    self->set(self->read_gsettings());
  }

  static void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<LinuxColorSchemeSource*>(data);
    self->set(self->read_theme());
  }

  ColorSchemeChanged changed_;
  ColorScheme scheme_ = ColorScheme::dark;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  bool tried_read_ = false;
  GObjectPtr<GSettings> settings_;
  gulong settings_handler_ = 0;
  GtkSettings* gtk_settings_ = nullptr;
  gulong theme_handler_ = 0;
};

}  // namespace

std::unique_ptr<ColorSchemeSource> create_system_color_scheme_source(ColorSchemeChanged changed) {
  return std::make_unique<LinuxColorSchemeSource>(std::move(changed));
}

}  // namespace dorv::app

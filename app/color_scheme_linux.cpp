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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "app/appearance_portal_linux.hpp"
#include "app/color_scheme.hpp"
#include "platform/glib_handles.hpp"

namespace dorv::app {
namespace {

constexpr const char* color_scheme_key = "color-scheme";

using SchemaPtr = Handle<GSettingsSchema*, g_settings_schema_unref>;

constexpr const char* gnome_interface_schema = "org.gnome.desktop.interface";
// The theme GTK 3 uses when nobody chose one.
constexpr std::string_view gtk_default_theme = "Adwaita";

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
  }

  ~LinuxColorSchemeSource() override { stop_fallback(); }

  LinuxColorSchemeSource(const LinuxColorSchemeSource&) = delete;
  LinuxColorSchemeSource& operator=(const LinuxColorSchemeSource&) = delete;
  LinuxColorSchemeSource(LinuxColorSchemeSource&&) = delete;
  LinuxColorSchemeSource& operator=(LinuxColorSchemeSource&&) = delete;

  [[nodiscard]] ColorScheme current() const override { return scheme_; }

 private:
  void set(ColorScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    if (changed_) changed_(scheme);
  }

  // The portal answered: it is the source from now on. 1 prefers dark, 2
  // prefers light, anything else is no preference, which reads as light.
  void follow_portal(std::optional<std::uint32_t> value) {
    stop_fallback();
    set(value == 1U ? ColorScheme::dark : ColorScheme::light);
  }

  // --- GSettings, then the GTK theme ----------------------------------------

  void start_fallback() {
    // Borrowed: the default source belongs to GIO.
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    const SchemaPtr schema(
        schemas != nullptr ? g_settings_schema_source_lookup(schemas, gnome_interface_schema, TRUE)
                           : nullptr);
    if (schema && (g_settings_schema_has_key(schema.get(), color_scheme_key) != 0)) {
      settings_.reset(g_settings_new_full(schema.get(), nullptr, nullptr));
      settings_handler_ = g_signal_connect(settings_.get(), "changed::color-scheme",
                                           G_CALLBACK(on_gsettings_changed), this);
      scheme_ = read_gsettings();
    } else if (GtkSettings* gtk = gtk_settings_get_default(); gtk != nullptr) {
      // Borrowed from GTK, so a reference of our own is taken to hold it.
      gtk_settings_.reset(GTK_SETTINGS(g_object_ref(gtk)));
      theme_handler_ =
          g_signal_connect(gtk, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), this);
      scheme_ = read_theme();
    }
  }

  void stop_fallback() {
    if (settings_ && settings_handler_ != 0)
      g_signal_handler_disconnect(settings_.get(), settings_handler_);
    settings_handler_ = 0;
    settings_.reset();
    if (gtk_settings_ && theme_handler_ != 0)
      g_signal_handler_disconnect(gtk_settings_.get(), theme_handler_);
    theme_handler_ = 0;
    gtk_settings_.reset();
  }

  [[nodiscard]] ColorScheme read_gsettings() const {
    const GCharPtr value(g_settings_get_string(settings_.get(), color_scheme_key));
    return std::string_view(value.get()) == "prefer-dark" ? ColorScheme::dark : ColorScheme::light;
  }

  [[nodiscard]] ColorScheme read_theme() const {
    if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
      return from_theme_name(forced, true);
    }
    GCharPtr name;
    g_object_get(gtk_settings_.get(), "gtk-theme-name", name.out(), nullptr);
    return from_theme_name(name ? name.get() : "", false);
  }

  static void on_gsettings_changed(GSettings* /*unused*/, const gchar* /*unused*/, gpointer data) {
    auto* self = static_cast<LinuxColorSchemeSource*>(data);
    self->set(self->read_gsettings());
  }

  static void on_theme_changed(GObject* /*unused*/, GParamSpec* /*unused*/, gpointer data) {
    auto* self = static_cast<LinuxColorSchemeSource*>(data);
    self->set(self->read_theme());
  }

  ColorSchemeChanged changed_;
  ColorScheme scheme_ = ColorScheme::dark;
  GObjectPtr<GSettings> settings_;
  gulong settings_handler_ = 0;
  GObjectPtr<GtkSettings> gtk_settings_;
  gulong theme_handler_ = 0;
  // Last, so that it is gone before what its answers reach.
  AppearancePortalKey portal_{color_scheme_key,
                              [this](std::optional<std::uint32_t> value) { follow_portal(value); }};
};

}  // namespace

std::unique_ptr<ColorSchemeSource> create_system_color_scheme_source(ColorSchemeChanged changed) {
  return std::make_unique<LinuxColorSchemeSource>(std::move(changed));
}

}  // namespace dorv::app

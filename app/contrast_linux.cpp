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

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "app/appearance_portal_linux.hpp"
#include "app/contrast.hpp"
#include "platform/glib_handles.hpp"

namespace dorv::app {
namespace {

constexpr const char* contrast_key = "contrast";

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
  }

  ~LinuxContrastSource() override { stop_theme(); }

  LinuxContrastSource(const LinuxContrastSource&) = delete;
  LinuxContrastSource& operator=(const LinuxContrastSource&) = delete;
  LinuxContrastSource(LinuxContrastSource&&) = delete;
  LinuxContrastSource& operator=(LinuxContrastSource&&) = delete;

  [[nodiscard]] Contrast current() const override { return contrast_; }

 private:
  void set(Contrast contrast) {
    if (contrast == contrast_) return;
    contrast_ = contrast;
    if (changed_) changed_(contrast);
  }

  // The portal answered: it is the source from now on. 1 is "higher
  // contrast"; anything else is no preference.
  void follow_portal(std::optional<std::uint32_t> value) {
    stop_theme();
    set(value == 1U ? Contrast::more : Contrast::normal);
  }

  void start_theme() {
    GtkSettings* gtk = gtk_settings_get_default();
    if (gtk == nullptr) return;
    // Borrowed from GTK, so a reference of our own is taken to hold it.
    gtk_settings_.reset(GTK_SETTINGS(g_object_ref(gtk)));
    theme_handler_ =
        g_signal_connect(gtk, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), this);
    contrast_ = read_theme();
  }

  void stop_theme() {
    if (!gtk_settings_) return;
    if (theme_handler_ != 0) g_signal_handler_disconnect(gtk_settings_.get(), theme_handler_);
    theme_handler_ = 0;
    gtk_settings_.reset();
  }

  [[nodiscard]] Contrast read_theme() const {
    if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
      return from_theme_name(forced);
    }
    GCharPtr name;
    g_object_get(gtk_settings_.get(), "gtk-theme-name", name.out(), nullptr);
    return from_theme_name(name ? name.get() : "");
  }

  static void on_theme_changed(GObject* /*unused*/, GParamSpec* /*unused*/, gpointer data) {
    auto* self = static_cast<LinuxContrastSource*>(data);
    self->set(self->read_theme());
  }

  ContrastChanged changed_;
  Contrast contrast_ = Contrast::normal;
  GObjectPtr<GtkSettings> gtk_settings_;
  gulong theme_handler_ = 0;
  // Last, so that it is gone before what its answers reach.
  AppearancePortalKey portal_{contrast_key,
                              [this](std::optional<std::uint32_t> value) { follow_portal(value); }};
};

}  // namespace

std::unique_ptr<ContrastSource> create_system_contrast_source(ContrastChanged changed) {
  return std::make_unique<LinuxContrastSource>(std::move(changed));
}

}  // namespace dorv::app

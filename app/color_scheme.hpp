#pragma once

// The desktop's preferred colour scheme, and its changes. The page's "Match
// the system" follows this rather than the webview's own media query, which
// only reflects the window theme the page itself asked for. One file per
// platform implements create_system_color_scheme_source.

#include <functional>
#include <memory>
#include <string_view>

namespace dorv::app {

// A desktop's "no preference" is light (GNOME's default style); a desktop
// without any such setting counts as dark, the design's default.
enum class ColorScheme { dark, light };

// "dark" or "light", as the page receives it.
constexpr std::string_view color_scheme_name(ColorScheme scheme) {
  return scheme == ColorScheme::light ? "light" : "dark";
}

// Where the page hears of a change.
inline constexpr std::string_view color_scheme_event = "system://color-scheme";

class ColorSchemeSource {
 public:
  ColorSchemeSource() = default;
  virtual ~ColorSchemeSource() = default;
  ColorSchemeSource(const ColorSchemeSource&) = default;
  ColorSchemeSource& operator=(const ColorSchemeSource&) = default;
  ColorSchemeSource(ColorSchemeSource&&) = default;
  ColorSchemeSource& operator=(ColorSchemeSource&&) = default;
  // The preference as last read; answers at once, never blocks.
  [[nodiscard]] virtual ColorScheme current() const = 0;
};

// Called with the new scheme each time the desktop's preference changes.
using ColorSchemeChanged = std::function<void(ColorScheme)>;

// Create and use on the main thread, whose event loop delivers `changed`.
[[nodiscard]] std::unique_ptr<ColorSchemeSource> create_system_color_scheme_source(
    ColorSchemeChanged changed);

}  // namespace dorv::app

#pragma once

// Whether the desktop asks for more contrast, and its changes; the page
// answers with its high-contrast variant. One file per platform implements
// create_system_contrast_source.

#include <functional>
#include <memory>
#include <string_view>

namespace dorv::app {

enum class Contrast { normal, more };

// "normal" or "more", as the page receives it.
constexpr std::string_view contrast_name(Contrast contrast) {
  return contrast == Contrast::more ? "more" : "normal";
}

// Where the page hears of a change.
inline constexpr std::string_view contrast_event = "system://contrast";

class ContrastSource {
 public:
  ContrastSource() = default;
  virtual ~ContrastSource() = default;
  ContrastSource(const ContrastSource&) = default;
  ContrastSource& operator=(const ContrastSource&) = default;
  ContrastSource(ContrastSource&&) = default;
  ContrastSource& operator=(ContrastSource&&) = default;
  // The preference as last read; answers at once, never blocks.
  [[nodiscard]] virtual Contrast current() const = 0;
};

using ContrastChanged = std::function<void(Contrast)>;

// Create and use on the main thread, whose event loop delivers `changed`.
[[nodiscard]] std::unique_ptr<ContrastSource> create_system_contrast_source(
    ContrastChanged changed);

}  // namespace dorv::app

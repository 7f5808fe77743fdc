/*
 * Takes the decimal number after the last "_TIME" of an id, giving 0 when unusable.
 */
#include "app/activation.hpp"

#include <charconv>

namespace dorv::app {

std::uint32_t startup_time(std::string_view startup_id) {
  constexpr std::string_view marker = "_TIME";
  const auto at = startup_id.rfind(marker);
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = startup_id.substr(at + marker.size());
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  // The digits must run to the end: "_TIME12x", "_TIME" and "_TIME4294967296" all give 0.
  if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
  return time;
}

}  // namespace dorv::app

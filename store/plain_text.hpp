#pragma once

// Finding the bytes of a JSON string that need attention, eight at a time:
// store texts are mostly long plain stretches (addresses, identifiers).

#include <cstdint>
#include <cstring>

namespace dorv::store {

// The first byte from `at` that is a quotation mark, a backslash or a control
// character, or (when `stop_at_wide`) a byte above ASCII; `end` when none is.
template <bool stop_at_wide>
const char* find_special_byte(const char* at, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  // Each test sets a byte's high bit when that byte is of its kind; a byte
  // of no kind never borrows, so eight plain bytes give no bit at all.
  const auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v; };
  while (end - at >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    std::uint64_t special = zero_bytes(word ^ (ones * '"')) | zero_bytes(word ^ (ones * '\\')) |
                            ((word - ones * 0x20) & ~word);
    if constexpr (stop_at_wide) special |= word;
    if ((special & highs) != 0) break;
    at += 8;
  }
  for (; at != end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c == '"' || c == '\\' || (stop_at_wide && c >= 0x80)) return at;
  }
  return end;
}

}  // namespace dorv::store

#pragma once

// Finding the bytes of a JSON string that need attention, eight at a time:
// store texts are mostly long plain stretches (addresses, identifiers).

#include <bit>
#include <cstdint>
#include <cstring>

namespace dorv::store {

namespace plain_text_detail {

inline constexpr std::uint64_t ones = 0x0101010101010101u;
inline constexpr std::uint64_t highs = 0x8080808080808080u;

// The high bit of each byte of `word` that is a quotation mark, a backslash,
// a control character or (when `stop_at_wide`) above ASCII. A byte of no kind
// never borrows, so the lowest bit set is always the first such byte.
template <bool stop_at_wide>
std::uint64_t special_bytes(std::uint64_t word) {
  const auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v; };
  std::uint64_t special = zero_bytes(word ^ (ones * '"')) | zero_bytes(word ^ (ones * '\\')) |
                          ((word - ones * 0x20) & ~word);
  if constexpr (stop_at_wide) special |= word;
  return special & highs;
}

inline std::uint64_t load(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace plain_text_detail

// The first byte from `at` that is a quotation mark, a backslash or a control
// character, or (when `stop_at_wide`) a byte above ASCII; `end` when none is.
template <bool stop_at_wide>
const char* find_special_byte(const char* at, const char* end) {
  using namespace plain_text_detail;
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  const char* const start = at;
  for (; end - at >= 8; at += 8) {
    if (const auto special = special_bytes<stop_at_wide>(load(at)); special != 0) {
      return at + std::countr_zero(special) / 8;
    }
  }
  if (at == end) return end;
  // The last few bytes of a longer stretch: the word that ends with them,
  // without the bytes already seen.
  if (at - start >= 8) {
    const auto seen = static_cast<unsigned>(8 - (end - at));
    const auto special = special_bytes<stop_at_wide>(load(end - 8)) >> (seen * 8);
    return special != 0 ? at + std::countr_zero(special) / 8 : end;
  }
  for (; at != end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c == '"' || c == '\\' || (stop_at_wide && c >= 0x80)) return at;
  }
  return end;
}

}  // namespace dorv::store

#pragma once

// Text helpers for bytes that come from outside (a browser's request, the
// environment): lossy UTF-8 decoding and Unicode white space.

#include <string>
#include <string_view>
#include <vector>

namespace dorv::signin {

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Whether the code point is Unicode White_Space.
[[nodiscard]] bool is_white_space(char32_t c);

// Splits valid UTF-8 text into its pieces between runs of white space; runs at
// either end give no empty pieces.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);

// Whether valid UTF-8 text is empty or only white space.
[[nodiscard]] bool is_blank(std::string_view text);

}  // namespace dorv::signin

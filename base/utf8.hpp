#pragma once

// UTF-8 for bytes that come from outside (a browser's request, the
// environment, an address, a store file): validation, lossy decoding with
// U+FFFD for each maximal invalid sequence, encoding, and Unicode white space.

#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Index of the first byte that does not start a well-formed sequence, or npos.
[[nodiscard]] std::size_t invalid_utf8_at(std::string_view bytes);

// The bytes as code points, each maximal invalid sequence read as U+FFFD (the
// WHATWG decoder).
[[nodiscard]] std::u32string decode_utf8(std::string_view bytes);

// Appends one code point, UTF-8 encoded.
void append_utf8(std::string& out, char32_t code_point);

// Whether the code point is Unicode White_Space.
[[nodiscard]] bool is_white_space(char32_t c);

// Splits valid UTF-8 text into its pieces between runs of white space; runs at
// either end give no empty pieces.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);

// Whether valid UTF-8 text is empty or only white space.
[[nodiscard]] bool is_blank(std::string_view text);

}  // namespace dorv

#pragma once

// Text helpers of the URL parser: UTF-8 decoding into code points (invalid
// sequences become U+FFFD), encoding back, and UTF-8 percent-encoding with a
// percent-encode set.

#include <string>
#include <string_view>

namespace dorv::net::detail {

[[nodiscard]] std::u32string decode_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);

// A percent-encode set: whether an ASCII code point is encoded. Every code
// point above U+007E is encoded by every set.
using EncodeSet = bool (*)(char32_t);

bool in_c0_control_set(char32_t c);
bool in_fragment_set(char32_t c);
bool in_query_set(char32_t c);
bool in_special_query_set(char32_t c);
bool in_path_set(char32_t c);
bool in_userinfo_set(char32_t c);

// Appends `c` UTF-8 encoded, each byte as "%XX" where the set says so.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

}  // namespace dorv::net::detail

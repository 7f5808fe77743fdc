#pragma once

// Percent-encoding: the URL parser's percent-encode sets and UTF-8
// percent-encoding, and the byte-wise forms other readers and writers of
// addresses use.

#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace dorv::net {
namespace detail {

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

}  // namespace detail

// Everything but ASCII letters, digits and "-._~" (RFC 3986's unreserved
// characters): safe in any query value.
bool in_unreserved_complement_set(char32_t c);

// Each byte as "%XX" (upper-case hex) where `set` says so; bytes outside
// ASCII always.
[[nodiscard]] std::string percent_encode(std::string_view bytes, detail::EncodeSet set);

// Every "%XX" with two hex digits becomes its byte; any other "%" stays.
[[nodiscard]] std::string percent_decode(std::string_view input);

}  // namespace dorv::net

/*
 * Percent-encode sets for parts of a URL, most of them built by adding characters to a smaller
 * one, are passed as plain functions to two encoders. One takes a code point and goes through
 * UTF-8, the other takes raw bytes, and both write their escapes through the same helper. Decoding
 * needs no set and works on bytes alone.
 */
#include "net/url_text.hpp"

namespace dorv::net {
namespace detail {
namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_byte_encoded(std::string& out, unsigned char byte) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  out += '%';
  out += hex[byte >> 4];
  out += hex[byte & 0xF];
}

}  // namespace

// Neither this set nor those built on it hold "%", so an escape already in the text passes through
// unchanged.
bool in_c0_control_set(char32_t c) { return c < 0x20 || c > 0x7E; }

bool in_fragment_set(char32_t c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

bool in_query_set(char32_t c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_special_query_set(char32_t c) { return in_query_set(c) || c == '\''; }

bool in_path_set(char32_t c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

bool in_userinfo_set(char32_t c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= ']') || c == '|';
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!set(c)) {
    // The sets here hold everything above U+007E, so what passes unencoded fits in one char.
    out += static_cast<char>(c);
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  // U+00E9 becomes the bytes C3 A9, and so "%C3%A9".
  for (const char byte : bytes) append_byte_encoded(out, static_cast<unsigned char>(byte));
}

}  // namespace detail

bool in_unreserved_complement_set(char32_t c) {
  const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
  return !unreserved;
}

std::string percent_encode(std::string_view bytes, detail::EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Every set encodes every byte outside ASCII.
    if (byte > 0x7E || set(byte)) {
      detail::append_byte_encoded(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must exist: for "%4" the test is 0 + 2 < 2, which fails, and the "%" is copied.
    const int high = i + 2 < input.size() ? detail::hex_digit_value(input[i + 1]) : -1;
    const int low = i + 2 < input.size() ? detail::hex_digit_value(input[i + 2]) : -1;
    if (input[i] == '%' && high >= 0 && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      // Steps over both digits, so decoded output is not decoded again: "%2541" gives "%41".
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace dorv::net

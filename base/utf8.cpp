/*
 * Decodes, checks and repairs UTF-8, and splits text on Unicode white space. The functions that
 * read bytes all step through them with next_sequence(), which reports how far to advance even
 * when the bytes are invalid, so they agree on where a bad sequence ends. Callers differ only in
 * what they do with one: replace it, stop at it, or count it as something other than white space.
 * append_utf8() goes the other way, from code point to bytes.
 */
#include "base/utf8.hpp"

namespace dorv {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr char32_t replacement_character = 0xFFFD;

// Since length is at least 1, a loop that advances by it always ends.
struct Sequence {
  std::size_t length;  // bytes consumed (at least 1)
  bool valid;
  char32_t code_point;
};

// Decodes the sequence at `at`. An invalid one covers its maximal subpart: the
// lead byte and the continuation bytes that were still acceptable.
Sequence next_sequence(std::string_view bytes, std::size_t at) {
  // Plain char may be signed, and a byte such as 0xE2 would then compare as less than 0x80.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true, lead};

  std::size_t needed = 0;
  // range of the second byte
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0FU;
    // A lower second byte would be an overlong form: E0 9F BF would give U+07FF, which fits in two
    // bytes.
    if (lead == 0xE0) low = 0xA0;
    // ED 9F BF is U+D7FF; a higher second byte would reach the surrogates from U+D800.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07U;
    // F0 90 80 80 is U+10000, the first code point that needs four bytes.
    if (lead == 0xF0) low = 0x90;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, 0xC0, 0xC1, or 0xF5 and above.
    return {1, false, 0};
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < needed; ++k) {
    const std::size_t i = at + length;
    if (i >= bytes.size()) return {length, false, 0};
    const unsigned char next = byte(i);
    const unsigned char min = k == 0 ? low : 0x80;
    const unsigned char max = k == 0 ? high : 0xBF;
    // The offending byte is not counted, so it starts the next sequence: E2 41 gives one
    // replacement and then "A".
    if (next < min || next > max) return {length, false, 0};
    // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (next & 0x3FU);
    ++length;
  }
  return {length, true, value};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  // Only a first estimate: a single bad byte grows into the three bytes of the replacement.
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence s = next_sequence(bytes, at);
    if (s.valid) {
      text.append(bytes.substr(at, s.length));
    } else {
      text.append(replacement);
    }
    at += s.length;
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  return invalid_utf8_at(bytes) == std::string_view::npos;
}

// Answers where the bad sequence starts, not the byte that broke it: 61 E2 41 gives 1.
std::size_t invalid_utf8_at(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence s = next_sequence(bytes, at);
    if (!s.valid) return at;
    at += s.length;
  }
  return std::string_view::npos;
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence s = next_sequence(bytes, at);
    out += s.valid ? s.code_point : replacement_character;
    at += s.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 (top 4 bits), 82 (middle 6) and AC (low 6).
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// The pieces are views into `text`, which must outlive them. Runs of white space give no empty
// pieces, and invalid bytes belong to the piece around them.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool in_piece = false;
  for (std::size_t at = 0; at < text.size();) {
    const Sequence s = next_sequence(text, at);
    const bool space = s.valid && is_white_space(s.code_point);
    if (space && in_piece) {
      pieces.push_back(text.substr(start, at - start));
      in_piece = false;
    } else if (!space && !in_piece) {
      start = at;
      in_piece = true;
    }
    at += s.length;
  }
  // A piece that reaches the end of the text has no white space after it to close it.
  if (in_piece) pieces.push_back(text.substr(start));
  return pieces;
}

// An empty text is blank; one with an invalid byte is not.
bool is_blank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Sequence s = next_sequence(text, at);
    if (!s.valid || !is_white_space(s.code_point)) return false;
    at += s.length;
  }
  return true;
}

}  // namespace dorv

/*
 * Turns the host text of a URL into its serialised form. parse_host sends bracketed text to the
 * IPv6 parser and serialiser, and the host of a non-special scheme to parse_opaque_host. For a
 * special scheme it percent-decodes, converts the labels to ASCII, refuses forbidden characters
 * and only then decides between a domain and an IPv4 address. That order matters, because decoding
 * and mapping can produce the very dots, digits and delimiters that the later steps look for.
 */
#include "net/url_host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <idn2.h>

#include "base/handle.hpp"
#include "net/url_text.hpp"

namespace dorv::net::detail {
namespace {

constexpr std::size_t ipv6_pieces = 8;
constexpr std::size_t ipv4_parts = 4;

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the digit; other input gives a meaningless value.
std::uint32_t hex_value(char32_t c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// These would change how the serialised URL splits: "a%2Fb" decodes to "a/b", and its slash would
// end the host early.
bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// A percent sign left after decoding is refused, so "a%2541", which decodes to "a%41", is not
// taken for a host with an escape in it.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6 ---------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, ipv6_pieces>;

// Fills the pieces from the left and notes in `compress` where "::" stood; the pieces after it are
// moved to the right end once their count is known.
Result<Ipv6> parse_ipv6(const std::u32string& input) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Gives 0 past the end, which matches no digit, colon or dot, so looking ahead needs no bounds
  // check.
  const auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : 0; };
  const auto eof = [&] { return p >= input.size(); };
  const auto invalid = [] { return fail("invalid IPv6 address"); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid();
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    // Stops a ninth piece before anything is written past the array.
    if (piece == ipv6_pieces) return invalid();
    if (at(p) == ':') {
      // A second "::" would leave the length of both gaps undecided.
      if (compress) return invalid();
      ++p;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    // Four digits at most keep the value within 16 bits. A fifth digit is left unread and refused
    // below, where a colon is expected.
    while (length < 4 && !eof() && is_ascii_hex_digit(at(p))) {
      value = value * 0x10 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (!eof() && at(p) == '.') {
      if (length == 0) return invalid();
      // The digits were read as hexadecimal but begin a dotted decimal tail, so they are read
      // again. The tail fills two pieces, which must still be free.
      p -= length;
      if (piece > ipv6_pieces - 2) return invalid();
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return invalid();
          }
        }
        if (eof() || !is_ascii_digit(at(p))) return invalid();
        while (!eof() && is_ascii_digit(at(p))) {
          const std::uint32_t number = at(p) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A number may not go on after a leading zero: 0 is accepted, 01 is not.
            return invalid();
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return invalid();
          ++p;
        }
        // Two numbers share a piece: 10 and then 0 give 10 * 256 + 0 = 0xa00. The index moves on
        // after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return invalid();
      break;
    }
    if (!eof() && at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", has no piece after it.
      if (eof()) return invalid();
    } else if (!eof()) {
      return invalid();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // For "::1" the 1 was stored at index 1 with compress = 1 and piece = 2, so one swap takes it
    // to index 7 and leaves zeros before it.
    std::size_t swaps = piece - *compress;
    piece = ipv6_pieces - 1;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != ipv6_pieces) {
    // Without "::" all eight pieces must be written out.
    return invalid();
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // first of equally long runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < ipv6_pieces;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < ipv6_pieces && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr std::string_view hex = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < ipv6_pieces; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // After index 0 the previous piece has already written one colon, so a single one completes
      // the "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    // Writes the digits from the lowest up without leading zeros; the empty test lets a zero piece
    // still give "0".
    for (unsigned v = address[i]; v != 0 || piece.empty(); v >>= 4) {
      piece.insert(piece.begin(), hex.at(v & 0xF));
      if (v < 0x10) break;
    }
    out += piece;
    if (i != ipv6_pieces - 1) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 ---------------------------------------------------------------

// One part of an IPv4 address in decimal, octal (leading 0) or hexadecimal
// (leading 0x). Values beyond 32 bits are kept saturated: they fail later.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  // Only a bare "0x" gets here, and it counts as zero.
  if (input.empty()) return 0;
  // Above the largest limit parse_ipv4 applies, 2^32, yet small enough that multiplying by 16 and
  // adding a digit stays within 64 bits.
  constexpr std::uint64_t saturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(static_cast<unsigned char>(c))) {
      digit = hex_value(static_cast<unsigned char>(c));
    } else if (c >= '0' && c <= '9' && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = std::min(value * radix + digit, saturated);
  }
  return value;
}

// Gives at least one part, even for empty text, so callers may use back(). "a.b." gives "a", "b"
// and "". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host must be an IPv4 address, after which a parse failure is an error and not
// a fallback to a domain.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  // Catches digits that are no valid number: 09 is not octal, yet "a.09" must be refused as an
  // address and not pass as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  const auto invalid = [] { return fail("invalid IPv4 address"); };
  if (parts.size() > ipv4_parts) return invalid();
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return invalid();
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return invalid();
  }
  // The last part fills all bytes the others leave. For 0x7f.1 there are two parts, so the limit
  // is 2^24 and the address is 1 + (127 << 24), which is 127.0.0.1. The part count is 1 to 4 here,
  // so the shift stays between 8 and 32.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return invalid();
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// ---- Domains ------------------------------------------------------------

char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool is_label_separator(char32_t c) {
  // FULL STOP and the three dots that UTS #46 maps to it.
  return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// A label with this prefix is ASCII but claims to be encoded, so it goes through libidn2 and is
// not merely lower-cased.
bool starts_with_ace_prefix(const std::u32string& label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

using Idn2Text = Handle<char*, idn2_free>;

// UTS #46 ToASCII, label by label, so that neither empty labels nor the DNS
// length limits (which the URL Standard does not verify) refuse a host.
Result<std::string> domain_to_ascii(const std::u32string& domain) {
  std::string out;
  std::u32string label;
  const auto finish_label = [&]() -> Result<void> {
    bool ascii = true;
    for (const char32_t c : label) ascii = ascii && c < 0x80;
    // Plain ASCII labels are only lower-cased. An empty label passes here too, so "example.com."
    // keeps its final dot.
    if (ascii && !starts_with_ace_prefix(label)) {
      for (const char32_t c : label) out += static_cast<char>(ascii_lower(c));
    } else {
      std::string utf8;
      for (const char32_t c : label) append_utf8(utf8, c);
      Idn2Text owned;
      // Nontransitional processing keeps characters such as U+00DF instead of mapping them to
      // "ss", and the NFC flag makes libidn2 normalise the label first. `owned` frees the returned
      // string.
      const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(utf8.c_str()),
                                    reinterpret_cast<std::uint8_t**>(owned.out()),
                                    IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
      if (rc != IDN2_OK) return fail(std::string("invalid domain: ") + idn2_strerror(rc));
      out += owned.get();
    }
    label.clear();
    return {};
  };
  for (const char32_t c : domain) {
    if (is_label_separator(c)) {
      if (auto done = finish_label(); !done) return fail(std::move(done.error()));
      out += '.';
    } else {
      label += c;
    }
  }
  // The last label has no separator behind it to finish it.
  if (auto done = finish_label(); !done) return fail(std::move(done.error()));
  return out;
}

// No percent-decoding, lower-casing or IDNA here: letters keep their case and existing escapes
// stay as written.
Result<std::string> parse_opaque_host(std::string_view input) {
  std::string out;
  for (const char32_t c : decode_utf8(input)) {
    if (is_forbidden_host_code_point(c)) return fail("invalid host");
    append_percent_encoded(out, c, in_c0_control_set);
  }
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" fails here as well, so the text cut below has both its brackets.
    if (input.back() != ']') return fail("invalid IPv6 address");
    auto address = parse_ipv6(decode_utf8(input.substr(1, input.size() - 2)));
    if (!address) return fail(std::move(address.error()));
    return serialize_ipv6(*address);
  }
  if (!special) return parse_opaque_host(input);

  const auto domain = decode_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (ascii->empty()) return fail("empty host");
  // Tests the converted text, so characters that arrived through percent-decoding are caught as
  // well.
  for (const char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail("invalid host");
    }
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace dorv::net::detail

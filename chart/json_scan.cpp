#include "chart/json_scan.hpp"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "base/large_buffer.hpp"

namespace dorv::chart {
namespace {

constexpr std::string_view contract_key = "contract";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// A number whose decimal magnitude may come near the largest double is left
// to the JSON reader, which refuses what it cannot hold.
constexpr long max_number_magnitude = 300;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

bool read_hex4(std::string_view s, std::size_t at, unsigned& value) {
  if (at + 4 > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    unsigned digit = 0;
    if (is_digit(c)) {
      digit = unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = unsigned(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = unsigned(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  return true;
}

// Every escape in the text, found from the start: each backslash the scan
// lands on begins an escape, as it does inside a string (the first stage
// finds the strings by the same rule), and a backslash outside a string
// fails the walk anyway. The first stage has already refused unescaped
// control characters and invalid UTF-8, so this is all a string needs.
bool valid_escapes(std::string_view s) {
  for (std::size_t i = s.find('\\'); i != std::string_view::npos; i = s.find('\\', i)) {
    if (i + 1 >= s.size()) return false;
    switch (s[i + 1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        i += 2;
        break;
      case 'u': {
        unsigned code = 0;
        if (!read_hex4(s, i + 2, code)) return false;
        i += 6;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {               // needs its low half next
          unsigned low = 0;
          if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u' || !read_hex4(s, i + 2, low) ||
              low < 0xDC00 || low > 0xDFFF) {
            return false;
          }
          i += 6;
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// How many digits start at `p`, up to `end`. Eight bytes at a time where the
// text allows, since most of a chart's tokens are numbers; inlined, as the
// call would cost as much as the count.
[[gnu::always_inline]] inline std::size_t digit_run(const char* p, const char* end, const char* text_end) {
  const char* const start = p;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0;
    constexpr std::uint64_t threes = 0x3030303030303030;
    constexpr std::uint64_t sixes = 0x0606060606060606;
    while (text_end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      // A byte is a digit when its high half is 3, both as it is and plus 6.
      // A carry out of a byte only comes from a byte that is no digit, so the
      // lowest non-digit is found exactly.
      const std::uint64_t non_digits = ((word & high) ^ threes) | (((word + sixes) & high) ^ threes);
      if (non_digits != 0) {
        p += std::countr_zero(non_digits) / 8;
        return static_cast<std::size_t>(std::min(p, end) - start);
      }
      p += 8;
      if (p >= end) return static_cast<std::size_t>(end - start);
    }
  }
  while (p < end && is_digit(*p)) ++p;
  return static_cast<std::size_t>(p - start);
}

enum class Number { invalid, valid, near_limit };

// A number at `p`, which must end at `end`.
Number check_number(const char* p, const char* end, const char* text_end) {
  if (p < end && *p == '-') ++p;
  if (p == end || !is_digit(*p)) return Number::invalid;
  long magnitude = 0;  // digits before the point, a leading zero aside
  if (*p == '0') {
    ++p;
  } else {
    const auto digits = digit_run(p, end, text_end);
    p += digits;
    magnitude = static_cast<long>(digits);
  }
  if (p < end && *p == '.') {
    ++p;
    const auto digits = digit_run(p, end, text_end);
    if (digits == 0) return Number::invalid;
    p += digits;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || !is_digit(*p)) return Number::invalid;
    long exponent = 0;
    for (; p < end && is_digit(*p); ++p) {
      if (exponent < 100'000) exponent = exponent * 10 + (*p - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  if (p != end) return Number::invalid;
  return magnitude > max_number_magnitude ? Number::near_limit : Number::valid;
}

// One bit per open container below the innermost one: set for an object.
class OpenContainers {
 public:
  void push(bool object) {
    if (depth_ / 64 >= bits_.size()) bits_.push_back(0);
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    if (object) {
      bits_[depth_ / 64] |= bit;
    } else {
      bits_[depth_ / 64] &= ~bit;
    }
    ++depth_;
  }
  // Whether the container now innermost is an object.
  bool pop() {
    --depth_;
    return (bits_[depth_ / 64] >> (depth_ % 64)) & 1U;
  }

 private:
  std::vector<std::uint64_t> bits_;
  std::size_t depth_ = 0;
};

// Walks the first stage's token index with the JSON grammar.
class Walk {
 public:
  Walk(std::string_view text, const std::uint32_t* tokens, std::size_t count)
      : text_(text), tokens_(tokens), count_(count) {}

  std::optional<Json> run() {
    const char* const text = text_.data();
    const std::uint32_t* const tokens = tokens_;
    const std::size_t count = count_;
    std::size_t depth = 0;       // open containers
    bool in_object = false;      // whether the innermost one is an object
    std::size_t k = 0;
    // A value is expected at token k.
  value:
    if (k >= count) return std::nullopt;
    switch (text[tokens[k]]) {
      case '{':
      case '[': {
        const bool object = text[tokens[k]] == '{';
        if (depth == 0) shell_ = object ? Json::object() : Json::array();
        if (taking_contract_) take(Json(nullptr));  // a container declares no version
        ++k;
        if (k < count && text[tokens[k]] == (object ? '}' : ']')) {
          ++k;
          goto after_value;
        }
        if (depth > 0) containers_.push(in_object);
        ++depth;
        in_object = object;
        if (object) goto member;
        goto value;
      }
      case '"':
        // The first stage ends every string it finds at its closing quote;
        // the escapes are checked beforehand.
        if (taking_contract_) take(Json(nullptr));  // text: no version
        ++k;
        goto after_value;
      default:
        if (!scalar(k)) return std::nullopt;
        ++k;
        goto after_value;
    }
    // A member's key and colon are expected at token k.
  member:
    if (k + 1 >= count || text[tokens[k]] != '"' || text[tokens[k + 1]] != ':') {
      return std::nullopt;
    }
    if (depth == 1 && !seen_contract_ && !spot_contract(token(k))) return std::nullopt;
    k += 2;
    goto value;
    // A value ended before token k.
  after_value:
    if (depth == 0) {
      if (k != count) return std::nullopt;
      return std::move(shell_);
    }
    if (k >= count) return std::nullopt;
    {
      const char c = text[tokens[k++]];
      if (c == ',') {
        if (in_object) goto member;
        goto value;
      }
      if (c != (in_object ? '}' : ']')) return std::nullopt;
    }
    --depth;
    in_object = depth > 0 && containers_.pop();
    goto after_value;
  }

 private:
  // The token's text: from its first byte to the next token, blanks after it
  // removed. Tokens never contain blanks outside strings.
  std::string_view token(std::size_t k) const {
    const std::size_t begin = tokens_[k];
    std::size_t end = k + 1 < count_ ? tokens_[k + 1] : text_.size();
    while (end > begin + 1 && is_blank(text_[end - 1])) --end;
    return text_.substr(begin, end - begin);
  }

  // A number or literal at token k.
  bool scalar(std::size_t k) {
    const char* const text_end = text_.data() + text_.size();
    const char* const begin = text_.data() + tokens_[k];
    const char* end = k + 1 < count_ ? text_.data() + tokens_[k + 1] : text_end;
    // Numbers are mostly followed by a comma or a bracket at once.
    if (!is_digit(end[-1])) {
      while (end > begin + 1 && is_blank(end[-1])) --end;
    }
    const std::string_view t(begin, static_cast<std::size_t>(end - begin));
    bool number = false;
    switch (*begin) {
      case 't':
        if (t != "true") return false;
        break;
      case 'f':
        if (t != "false") return false;
        break;
      case 'n':
        if (t != "null") return false;
        break;
      default:
        switch (check_number(begin, end, text_end)) {
          case Number::invalid:
          case Number::near_limit:
            return false;
          case Number::valid:
            number = true;
            break;
        }
        break;
    }
    if (taking_contract_) {
      if (!number) {
        take(Json(nullptr));  // boolean or null: no version
      } else {
        // The reader's own reading of the number: integer, unsigned or not.
        auto value = parse_json(t);
        if (!value) return false;
        take(std::move(*value));
      }
    }
    return true;
  }

  // Whether a top-level key is `contract`; false only when an escaped key
  // cannot be decoded.
  bool spot_contract(std::string_view key) {
    if (key.size() < 2 || key.back() != '"') return false;
    const auto content = key.substr(1, key.size() - 2);
    if (content.find('\\') == std::string_view::npos) {
      taking_contract_ = content == contract_key;
      return true;
    }
    auto decoded = parse_json(key);
    if (!decoded || !decoded->is_string()) return false;
    taking_contract_ = decoded->get_ref<const std::string&>() == contract_key;
    return true;
  }

  void take(Json value) {
    shell_[contract_key] = std::move(value);
    seen_contract_ = true;
    taking_contract_ = false;
  }

  std::string_view text_;
  const std::uint32_t* tokens_;
  std::size_t count_;
  OpenContainers containers_;
  Json shell_ = Json::array();
  bool taking_contract_ = false;
  bool seen_contract_ = false;
};

}  // namespace

std::optional<Json> scan_contract(std::string_view body) {
  // The JSON reader skips a byte order mark before the text.
  if (body.starts_with(byte_order_mark)) body.remove_prefix(byte_order_mark.size());
  if (body.empty() || body.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  // simdjson's first stage on its own: the token index, without the document
  // tape and string copies of its full parser (which take about fourteen
  // times the body).
  std::unique_ptr<simdjson::internal::dom_parser_implementation> indexer;
  if (simdjson::get_active_implementation()->create_dom_parser_implementation(
          body.size(), simdjson::DEFAULT_MAX_DEPTH, indexer) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  // Up to four bytes a byte, written once in order.
  advise_large_buffer(indexer->structural_indexes.get(), body.size() * sizeof(std::uint32_t));
  if (indexer->stage1(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                      simdjson::stage1_mode::regular) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  if (!valid_escapes(body)) return std::nullopt;
  return Walk(body, indexer->structural_indexes.get(), indexer->n_structural_indexes).run();
}

}  // namespace dorv::chart

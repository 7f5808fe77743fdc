#include "chart/json_scan.hpp"

#include <simdjson.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace dorv::chart {
namespace {

constexpr std::string_view contract_key = "contract";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// A number whose decimal magnitude may come near the largest double is left
// to the JSON reader, which refuses what it cannot hold.
constexpr long max_number_magnitude = 300;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

enum class Number { invalid, valid, near_limit };

Number check_number(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size() || !is_digit(t[i])) return Number::invalid;
  long magnitude = 0;  // digits before the point, leading zero aside
  if (t[i] == '0') {
    ++i;
  } else {
    while (i < t.size() && is_digit(t[i])) ++i, ++magnitude;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (i >= t.size() || !is_digit(t[i])) return Number::invalid;
    while (i < t.size() && is_digit(t[i])) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i >= t.size() || !is_digit(t[i])) return Number::invalid;
    long exponent = 0;
    for (; i < t.size() && is_digit(t[i]); ++i) {
      if (exponent < 100'000) exponent = exponent * 10 + (t[i] - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  if (i != t.size()) return Number::invalid;
  return magnitude > max_number_magnitude ? Number::near_limit : Number::valid;
}

// One bit per open container: set for an object.
class OpenContainers {
 public:
  bool empty() const { return depth_ == 0; }
  std::size_t depth() const { return depth_; }
  bool innermost_is_object() const {
    const std::size_t at = depth_ - 1;
    return (bits_[at / 64] >> (at % 64)) & 1U;
  }
  void open(bool object) {
    if (depth_ / 64 >= bits_.size()) bits_.push_back(0);
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    if (object) {
      bits_[depth_ / 64] |= bit;
    } else {
      bits_[depth_ / 64] &= ~bit;
    }
    ++depth_;
  }
  void close() { --depth_; }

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
    enum class Want { value, key, after_value } want = Want::value;
    std::size_t k = 0;
    for (;;) {
      switch (want) {
        case Want::value: {
          if (k >= count_) return std::nullopt;
          const char c = text_[tokens_[k]];
          if (c == '{' || c == '[') {
            const bool object = c == '{';
            if (open_.empty()) shell_ = object ? Json::object() : Json::array();
            if (taking_contract_) take(Json(nullptr));  // a container declares no version
            ++k;
            if (k < count_ && text_[tokens_[k]] == (object ? '}' : ']')) {
              ++k;
              want = Want::after_value;
              break;
            }
            open_.open(object);
            want = object ? Want::key : Want::value;
            break;
          }
          if (c == '"') {
            // The first stage ends every string it finds at its closing
            // quote; its escapes are checked beforehand.
            if (taking_contract_) take(Json(nullptr));  // text: no version
          } else if (!scalar(token(k))) {
            return std::nullopt;
          }
          ++k;
          want = Want::after_value;
          break;
        }
        case Want::key: {
          if (k >= count_) return std::nullopt;
          if (text_[tokens_[k]] != '"') return std::nullopt;
          if (open_.depth() == 1 && !seen_contract_ && !spot_contract(token(k))) {
            return std::nullopt;
          }
          ++k;
          if (k >= count_ || text_[tokens_[k]] != ':') return std::nullopt;
          ++k;
          want = Want::value;
          break;
        }
        case Want::after_value: {
          if (open_.empty()) {
            if (k != count_) return std::nullopt;
            return std::move(shell_);
          }
          if (k >= count_) return std::nullopt;
          const char c = text_[tokens_[k]];
          const bool object = open_.innermost_is_object();
          ++k;
          if (c == ',') {
            want = object ? Want::key : Want::value;
          } else if (c == (object ? '}' : ']')) {
            open_.close();
          } else {
            return std::nullopt;
          }
          break;
        }
      }
    }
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

  bool scalar(std::string_view t) {
    bool number = false;
    switch (t.front()) {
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
        switch (check_number(t)) {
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
  OpenContainers open_;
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
  if (indexer->stage1(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                      simdjson::stage1_mode::regular) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  if (!valid_escapes(body)) return std::nullopt;
  return Walk(body, indexer->structural_indexes.get(), indexer->n_structural_indexes).run();
}

}  // namespace dorv::chart

#include "chart/json_scan.hpp"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string.h>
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
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': i += 2; break;
      case 'u': {
        unsigned code = 0;
        if (!read_hex4(s, i + 2, code)) return false;
        i += 6;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {              // needs its low half next
          unsigned low = 0;
          if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u' || !read_hex4(s, i + 2, low) ||
              low < 0xDC00 || low > 0xDFFF) {
            return false;
          }
          i += 6;
        }
        break;
      }
      default: return false;
    }
  }
  return true;
}

// How many digits start at `p`, up to `end`. Eight bytes at a time where the
// text allows, since most of a chart's tokens are numbers; inlined, as the
// call would cost as much as the count.
[[gnu::always_inline]] inline std::size_t digit_run(const char* p, const char* end,
                                                    const char* text_end) {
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
      const std::uint64_t non_digits =
          ((word & high) ^ threes) | (((word + sixes) & high) ^ threes);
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

// Whether [begin, end) is an integer of at most eight bytes, minus sign
// included: most of a chart's numbers, checked with one word. Such a number
// is never near the range limit. False leaves the text to check_number.
[[gnu::always_inline]] inline bool short_integer(const char* begin, const char* end,
                                                 const char* text_end) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto length = static_cast<std::size_t>(end - begin);
    if (length - 1 >= 8 || text_end - begin < 8) return false;
    std::uint64_t word = 0;
    std::memcpy(&word, begin, sizeof word);
    // A byte is a digit when it is below 10 once '0' is taken off (the
    // exclusive or): then adding 0x76 leaves its high bit clear. A carry out
    // of a byte only comes from a byte that is no digit, so the lowest
    // non-digit is found exactly; bytes past the number only disturb bytes
    // above it.
    const std::uint64_t offset = word ^ 0x3030303030303030;
    const std::uint64_t non_digits = (offset | (offset + 0x7676767676767676)) & 0x8080808080808080;
    const std::size_t sign = *begin == '-' ? 1 : 0;
    const std::size_t digits = length - sign;
    // Every byte after the sign a digit, at least one, a leading zero only alone.
    const auto first_non_digit =
        static_cast<std::size_t>(std::countr_zero(non_digits >> (8 * sign))) / 8;
    return first_non_digit >= digits && digits != 0 && (begin[sign] != '0' || digits == 1);
  } else {
    return false;
  }
}

// Whether [begin, end) is exactly null, true or false, with nothing after it.
inline bool bare_literal(const char* begin, const char* end) {
  const auto length = end - begin;
  return (length == 4 &&
          (std::memcmp(begin, "null", 4) == 0 || std::memcmp(begin, "true", 4) == 0)) ||
         (length == 5 && std::memcmp(begin, "false", 5) == 0);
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

// Walks the first stage's token index with the JSON grammar. The walk may
// go over the index in pieces (a body checked as it arrives): each piece's
// tokens are numbered from its own start, and a walk that is not told the
// piece is the last stops where it would need a token beyond it.
class Walk {
 public:
  enum class Step { failed, paused, finished };

  // Walks the tokens of `text` (offsets into it) from where the last piece
  // stopped. `last`: the text ends the body. When paused, next() is the
  // first token not walked yet, which the next piece starts with.
  Step run(std::string_view text_view, const std::uint32_t* tokens, std::size_t count, bool last) {
    text_ = text_view;
    tokens_ = tokens;
    count_ = count;
    const char* const text = text_.data();
    // Room to look two tokens ahead, or the end of the body.
    const std::size_t stop = last ? std::numeric_limits<std::size_t>::max() : count;
    std::size_t k = 0;
    switch (state_) {
      case State::value: goto value;
      case State::member: goto member;
      case State::after_value: goto after_value;
    }
    // A value is expected at token k.
  value:
    if (k + 2 > stop) return pause(State::value, k);
    if (k >= count) return Step::failed;
    switch (text[tokens[k]]) {
      case '{':
      case '[': {
        const bool object = text[tokens[k]] == '{';
        if (depth_ == 0) shell_ = object ? Json::object() : Json::array();
        if (taking_contract_) take(Json(nullptr));  // a container declares no version
        ++k;
        if (k < count && text[tokens[k]] == (object ? '}' : ']')) {
          ++k;
          goto after_value;
        }
        if (depth_ > 0) containers_.push(in_object_);
        ++depth_;
        in_object_ = object;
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
        if (!scalar(k)) return Step::failed;
        ++k;
        // The rest of a run of short integers in an array (a series), a
        // comma and a number at a time, where the number's end is known.
        if (!in_object_ && depth_ > 0 && !taking_contract_) {
          const char* const text_end = text + text_.size();
          while (k + 2 < count && text[tokens[k]] == ',' &&
                 short_integer(text + tokens[k + 1], text + tokens[k + 2], text_end)) {
            k += 2;
          }
        }
        goto after_value;
    }
    // A member's key and colon are expected at token k.
  member:
    if (k + 2 > stop) return pause(State::member, k);
    if (k + 1 >= count || text[tokens[k]] != '"' || text[tokens[k + 1]] != ':') {
      return Step::failed;
    }
    if (depth_ == 1 && !seen_contract_ && !spot_contract(token(k))) return Step::failed;
    k += 2;
    goto value;
    // A value ended before token k.
  after_value:
    if (depth_ == 0) {
      // The body's one value is complete: only its end may follow.
      if (k != count || !last) return Step::failed;
      return Step::finished;
    }
    // The rest of a run of members below the top whose values are strings,
    // short integers or literals: a comma, a key, a colon and a value at a
    // time.
    if (in_object_ && depth_ > 1) {
      const char* const text_end = text + text_.size();
      while (k + 4 < count && text[tokens[k]] == ',' && text[tokens[k + 1]] == '"' &&
             text[tokens[k + 2]] == ':' &&
             (text[tokens[k + 3]] == '"' ||
              short_integer(text + tokens[k + 3], text + tokens[k + 4], text_end) ||
              bare_literal(text + tokens[k + 3], text + tokens[k + 4]))) {
        k += 4;
      }
    }
    if (k + 2 > stop) return pause(State::after_value, k);
    if (k >= count) return Step::failed;
    {
      const char c = text[tokens[k++]];
      if (c == ',') {
        if (in_object_) goto member;
        goto value;
      }
      if (c != (in_object_ ? '}' : ']')) return Step::failed;
    }
    --depth_;
    in_object_ = depth_ > 0 && containers_.pop();
    goto after_value;
  }

  std::size_t next() const { return next_; }
  Json take_shell() { return std::move(shell_); }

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
    if (!taking_contract_ && short_integer(begin, end, text_end)) return true;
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
          case Number::near_limit: return false;
          case Number::valid: number = true; break;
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

  enum class State { value, member, after_value };

  Step pause(State state, std::size_t k) {
    state_ = state;
    next_ = k;
    return Step::paused;
  }

  std::string_view text_;
  const std::uint32_t* tokens_ = nullptr;
  std::size_t count_ = 0;
  State state_ = State::value;
  std::size_t next_ = 0;
  std::size_t depth_ = 0;   // open containers
  bool in_object_ = false;  // whether the innermost one is an object
  OpenContainers containers_;
  Json shell_ = Json::array();
  bool taking_contract_ = false;
  bool seen_contract_ = false;
};

// simdjson's first stage on its own, for texts of up to `capacity` bytes:
// the token index, without the document tape and string copies of its full
// parser (which take about fourteen times the body).
std::unique_ptr<simdjson::internal::dom_parser_implementation> token_indexer(std::size_t capacity) {
  std::unique_ptr<simdjson::internal::dom_parser_implementation> indexer;
  if (simdjson::get_active_implementation()->create_dom_parser_implementation(
          capacity, simdjson::DEFAULT_MAX_DEPTH, indexer) != simdjson::SUCCESS) {
    return nullptr;
  }
  return indexer;
}

}  // namespace

std::optional<Json> scan_contract(std::string_view body) {
  // The JSON reader skips a byte order mark before the text.
  if (body.starts_with(byte_order_mark)) body.remove_prefix(byte_order_mark.size());
  if (body.empty() || body.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  const auto indexer = token_indexer(body.size());
  if (!indexer) return std::nullopt;
  // Up to four bytes a byte, written once in order.
  advise_large_buffer(indexer->structural_indexes.get(), body.size() * sizeof(std::uint32_t));
  if (indexer->stage1(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                      simdjson::stage1_mode::regular) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  if (!valid_escapes(body)) return std::nullopt;
  Walk walk;
  if (walk.run(body, indexer->structural_indexes.get(), indexer->n_structural_indexes, true) !=
      Walk::Step::finished) {
    return std::nullopt;
  }
  return walk.take_shell();
}

// Pieces end just after a comma, so that a piece never ends inside a number
// or a literal. The first stage decides whether that comma was inside a
// string: it then refuses the piece as an unclosed string, and the next try
// picks an earlier comma. Each piece is walked up to
// its last two tokens; the next piece starts at the first token not walked,
// which lies outside any string, where the first stage starts afresh and
// finds the same tokens as over the whole text.
struct ContractScan::Pieces {
  std::unique_ptr<simdjson::internal::dom_parser_implementation> indexer;
  Walk walk;
};

ContractScan::ContractScan(std::size_t min_piece, std::size_t max_piece)
    : min_piece_(std::max<std::size_t>(min_piece, 1)),
      max_piece_(std::max(max_piece, min_piece_)) {}
ContractScan::~ContractScan() = default;

void ContractScan::take(std::string_view received) {
  if (gave_up_) return;
  if (!started_) {
    // Whether a byte order mark leads is known from the first three bytes.
    if (received.size() < byte_order_mark.size()) return;
    from_ = received.starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
    started_ = true;
  }
  // The bytes after a piece stay readable (the first stage may read a little
  // past its end), and a piece is worth the call.
  if (received.size() < from_ + min_piece_ + simdjson::SIMDJSON_PADDING ||
      received.size() < next_try_)
    return;
  if (!pieces_) {
    pieces_ = std::make_unique<Pieces>();
    pieces_->indexer = token_indexer(max_piece_);
    if (!pieces_->indexer) {
      gave_up_ = true;
      return;
    }
  }
  auto& indexer = *pieces_->indexer;
  // Bytes already searched in vain are not searched again.
  const char* const first_end = received.data() + std::max(from_ + min_piece_, no_comma_before_);
  std::size_t search_end =
      std::min(received.size() - simdjson::SIMDJSON_PADDING, from_ + max_piece_);
  std::string_view piece;
  for (int tries = 0;; ++tries) {
    const void* comma =
        search_end > static_cast<std::size_t>(first_end - received.data())
            ? memrchr(first_end, ',',
                      static_cast<std::size_t>(received.data() + search_end - first_end))
            : nullptr;
    if (comma == nullptr || tries == tries_per_take) {
      // Tried again once a good deal more has arrived.
      if (tries == 0) no_comma_before_ = std::max(no_comma_before_, search_end);
      next_try_ = received.size() + min_piece_;
      return;
    }
    const std::size_t end =
        static_cast<std::size_t>(static_cast<const char*>(comma) - received.data()) + 1;
    piece = received.substr(from_, end - from_);
    const auto indexed = indexer.stage1(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                        piece.size(), simdjson::stage1_mode::regular);
    if (indexed == simdjson::SUCCESS) break;
    if (indexed != simdjson::UNCLOSED_STRING ||
        ++commas_in_strings_ > max_commas_in_strings + 2 * pieces_walked_) {
      gave_up_ = true;
      return;
    }
    search_end = end - 1;  // that comma was inside a string: an earlier one
  }
  const auto* tokens = indexer.structural_indexes.get();
  if (pieces_->walk.run(piece, tokens, indexer.n_structural_indexes, false) != Walk::Step::paused) {
    gave_up_ = true;
    return;
  }
  // Every string walked ends before the next token: its escapes are all here.
  const std::size_t walked = pieces_->walk.next() < indexer.n_structural_indexes
                                 ? tokens[pieces_->walk.next()]
                                 : piece.size();
  if (!valid_escapes(piece.substr(0, walked))) {
    gave_up_ = true;
    return;
  }
  from_ += walked;
  walked_any_ = true;
  ++pieces_walked_;
}

std::optional<Json> ContractScan::finish(std::string_view body) {
  // Nothing walked yet, or a doubt on the way: the whole body at once.
  if (gave_up_ || !walked_any_ || body.size() < from_) return scan_contract(body);
  const std::string_view rest = body.substr(from_);
  if (rest.size() > max_piece_) pieces_->indexer = token_indexer(rest.size());
  if (!pieces_->indexer) return scan_contract(body);
  auto& indexer = *pieces_->indexer;
  if (indexer.stage1(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size(),
                     simdjson::stage1_mode::regular) != simdjson::SUCCESS ||
      !valid_escapes(rest) ||
      pieces_->walk.run(rest, indexer.structural_indexes.get(), indexer.n_structural_indexes,
                        true) != Walk::Step::finished) {
    return scan_contract(body);
  }
  return pieces_->walk.take_shell();
}

}  // namespace dorv::chart

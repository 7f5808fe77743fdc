// Reads store file text into a Store in one pass, without building a JSON
// document first: listing a store of a thousand instances should cost little
// more than reading the file.
//
// The JSON library stays the authority. This reader accepts only text that the
// library reads without complaint and that the records' reading rules accept,
// and then gives the very same Store; at the first doubt it gives up, and
// parse_store asks the library. Its rules are therefore the library's, kept
// narrow: white space is space, tab, line feed and carriage return; strings
// hold well-formed UTF-8 and no raw control characters, and their escapes are
// the eight short ones and \u with surrogates in pairs; numbers follow JSON's
// grammar and are taken only when clearly within a double's range.

#include "store/store_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/utf8.hpp"
#include "store/plain_text.hpp"

namespace dorv::store {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Decimal exponents up to this one are always finite as a double; above it
// the library's own check decides.
constexpr std::int64_t largest_sure_exponent = 307;
// Exponent digits beyond this value cannot change the verdict.
constexpr std::int64_t exponent_ceiling = 100'000'000'000'000'000;

enum class Member { id, name, url, kind, has_token, unknown };

Member instance_member(std::string_view name) {
  if (name == "id") return Member::id;
  if (name == "name") return Member::name;
  if (name == "url") return Member::url;
  if (name == "kind") return Member::kind;
  if (name == "hasToken") return Member::has_token;
  return Member::unknown;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What each byte is to a string being read.
enum class ByteKind : unsigned char { plain, wide, quote, backslash, control };
constexpr std::array<ByteKind, 256> string_byte_kinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (std::size_t c = 0; c < kinds.size(); ++c) {
    kinds[c] = c < 0x20 ? ByteKind::control : c >= 0x80 ? ByteKind::wide : ByteKind::plain;
  }
  kinds['"'] = ByteKind::quote;
  kinds['\\'] = ByteKind::backslash;
  return kinds;
}();

class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Store> store() {
    Store store;
    bool seen_instances = false;
    bool seen_selected = false;
    if (!take('{')) return std::nullopt;
    if (!take('}')) {
      for (;;) {
        if (!key()) return std::nullopt;
        if (key_ == "instances") {
          if (seen_instances || !instances(store.instances)) return std::nullopt;
          seen_instances = true;
        } else if (key_ == "selectedId") {
          if (seen_selected) return std::nullopt;
          seen_selected = true;
          if (literal("null")) {
            store.selected_id.reset();
          } else if (!string(store.selected_id.emplace())) {
            return std::nullopt;
          }
        } else if (!skip_value()) {
          return std::nullopt;
        }
        if (take(',')) continue;
        if (take('}')) break;
        return std::nullopt;
      }
    }
    skip_blank();
    if (at_ != end_) return std::nullopt;
    return store;
  }

 private:
  void skip_blank() {
    const char* at = at_;
    while (at != end_ && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t')) ++at;
    at_ = at;
  }
  bool take(char c) {
    skip_blank();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  bool literal(std::string_view word) {
    skip_blank();
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // A member name and its colon, into key_.
  bool key() { return string(key_) && take(':'); }

  bool instances(std::vector<Instance>& list) {
    if (!take('[')) return false;
    if (take(']')) return true;
    for (;;) {
      if (!instance(list.emplace_back())) return false;
      if (take(',')) continue;
      return take(']');
    }
  }

  bool instance(Instance& instance) {
    bool seen[5] = {};
    if (!take('{')) return false;
    if (!take('}')) {
      for (;;) {
        if (!key()) return false;
        const Member member = instance_member(key_);
        if (member != Member::unknown) {
          bool& given = seen[static_cast<int>(member)];
          if (given) return false;
          given = true;
        }
        bool read = false;
        switch (member) {
          case Member::id: read = string(instance.id); break;
          case Member::name: read = string(instance.name); break;
          case Member::url: read = string(instance.url); break;
          case Member::kind: read = string(instance.kind); break;
          case Member::has_token:
            if (literal("true")) {
              instance.has_token = true;
              read = true;
            } else if (literal("false")) {
              instance.has_token = false;
              read = true;
            }
            break;
          case Member::unknown: read = skip_value(); break;
        }
        if (!read) return false;
        if (take(',')) continue;
        if (take('}')) break;
        return false;
      }
    }
    return seen[static_cast<int>(Member::id)] && seen[static_cast<int>(Member::name)];
  }

  // A string value (after white space), unescaped into `out`.
  bool string(std::string& out) {
    skip_blank();
    if (at_ == end_ || *at_ != '"') return false;
    ++at_;
    out.clear();
    bool wide = false;  // bytes above ASCII seen: the result is checked as UTF-8
    const char* run = at_;
    for (;;) {
      at_ = find_special_byte<true>(at_, end_);
      if (at_ == end_) return false;
      switch (string_byte_kinds[static_cast<unsigned char>(*at_)]) {
        case ByteKind::plain: ++at_; continue;  // not given by find_special_byte
        case ByteKind::wide:
          wide = true;
          ++at_;
          continue;
        case ByteKind::quote:
          out.append(run, static_cast<std::size_t>(at_ - run));
          ++at_;
          // An escape always gives whole characters, so checking the result
          // checks every raw stretch between escapes as well.
          return !wide || is_valid_utf8(out);
        case ByteKind::backslash:
          out.append(run, static_cast<std::size_t>(at_ - run));
          ++at_;
          if (!escape(out)) return false;
          run = at_;
          continue;
        case ByteKind::control: return false;
      }
    }
  }

  bool escape(std::string& out) {
    if (at_ == end_) return false;
    switch (*at_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    char32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a second half alone
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t second = 0;
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      if (!hex4(second) || second < 0xDC00 || second > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  bool hex4(char32_t& unit) {
    if (end_ - at_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = *at_++;
      unit <<= 4;
      if (is_digit(c)) {
        unit |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // A number by JSON's grammar whose value is surely a finite double (the
  // library refuses the others as an overflow).
  bool number() {
    if (at_ != end_ && *at_ == '-') ++at_;
    const char* whole = at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    const char* whole_end = at_;
    const char* fraction = at_;
    if (at_ != end_ && *at_ == '.') {
      fraction = ++at_;
      while (at_ != end_ && is_digit(*at_)) ++at_;
      if (at_ == fraction) return false;
    }
    const char* fraction_end = at_;
    std::int64_t exponent = 0;
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      bool negative = false;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) negative = *at_++ == '-';
      const char* digits = at_;
      while (at_ != end_ && is_digit(*at_)) {
        exponent = std::min(exponent * 10 + (*at_ - '0'), exponent_ceiling);
        ++at_;
      }
      if (at_ == digits) return false;
      if (negative) exponent = -exponent;
    }
    // The decimal exponent of the first significant digit decides.
    for (const char* d = whole; d != whole_end; ++d) {
      if (*d != '0') return (whole_end - d - 1) + exponent <= largest_sure_exponent;
    }
    for (const char* d = fraction; d != fraction_end; ++d) {
      if (*d != '0') return -(d - fraction + 1) + exponent <= largest_sure_exponent;
    }
    return true;  // zero
  }

  // Any JSON value, checked and dropped. Containers are followed with a stack
  // of their brackets rather than by recursion, so depth costs no stack.
  bool skip_value() {
    std::string open;
    for (;;) {
      skip_blank();
      if (at_ == end_) return false;
      switch (*at_) {
        case '{':
          ++at_;
          if (take('}')) break;
          open += '}';
          if (!key()) return false;
          continue;
        case '[':
          ++at_;
          if (take(']')) break;
          open += ']';
          continue;
        case '"':
          if (!string(scratch_)) return false;
          break;
        case 't':
          if (!literal("true")) return false;
          break;
        case 'f':
          if (!literal("false")) return false;
          break;
        case 'n':
          if (!literal("null")) return false;
          break;
        default:
          if (!number()) return false;
      }
      // A value ended: close what it ends, or go on to the next one.
      for (;;) {
        if (open.empty()) return true;
        if (take(open.back())) {
          open.pop_back();
          continue;
        }
        if (!take(',')) return false;
        if (open.back() == '}' && !key()) return false;
        break;
      }
    }
  }

  const char* at_;
  const char* end_;
  std::string key_;
  std::string scratch_;
};

}  // namespace

std::optional<Store> read_store_quickly(std::string_view text) {
  // The library skips a byte order mark at the very start.
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  return QuickReader(text).store();
}

}  // namespace dorv::store

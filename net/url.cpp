/*
 * Turns text into a Url and a Url back into text. parse_url decodes and cleans the input, then
 * UrlParser::run feeds it one code point at a time to the handler held in state_; handlers fill
 * url_, choose the next state with go() and call back() when that state must read the same code
 * point again. They share buffer_, which collects the component being read and is cleared before
 * the next state, except where file_host leaves a drive letter for path. The getters at the end
 * rebuild strings from the stored components and keep an absent component apart from an empty one
 * where the output differs.
 */
#include "net/url.hpp"

#include <array>
#include <utility>

#include "net/url_host.hpp"
#include "net/url_text.hpp"

namespace dorv::net {
namespace {

using detail::append_percent_encoded;

// Lies above the last Unicode code point, 0x10FFFF, so it cannot be mistaken for a character of
// the input.
constexpr char32_t eof = 0xFFFFFFFF;
constexpr std::uint32_t max_port = 65535;

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

// A scheme listed here gets domain and IPv4 parsing for its host, and backslashes count as
// slashes. "file" is listed without a port, so being special does not imply having a default.
constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Compares exactly, which works because the scheme states lower-case what they collect. Returns
// null for a scheme that is not special.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& special : special_schemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Only `text` is lower-cased, so `ascii` must be given in lower case.
bool equals_ignoring_case(const std::u32string& text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

bool is_single_dot(const std::u32string& segment) {
  return equals_ignoring_case(segment, ".") || equals_ignoring_case(segment, "%2e");
}

// Encoded dots count as dots, so "/a/%2e%2e/b" becomes "/b" just as "/a/../b" does.
bool is_double_dot(const std::u32string& segment) {
  return equals_ignoring_case(segment, "..") || equals_ignoring_case(segment, ".%2e") ||
         equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

bool is_windows_drive_letter(std::u32string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// Stored paths need only the colon form, because the path state rewrites "C|" to "C:" before
// storing it.
bool is_normalized_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// The two characters must be a whole segment: "C|/x" and "C|" qualify, "C|x" does not.
bool starts_with_windows_drive_letter(std::u32string_view rest) {
  if (rest.size() < 2 || !is_windows_drive_letter(rest.substr(0, 2))) return false;
  if (rest.size() == 2) return true;
  const char32_t third = rest[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
bool is_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

std::string to_utf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace

// The basic URL parser's state machine, without state overrides (Dorv never
// edits a parsed URL in place).
class UrlParser {
 public:
  // `base` is borrowed, may be null and must outlive run(). The input must already be trimmed and
  // free of tabs and newlines.
  UrlParser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  Result<Url> run() {
    // After each step the pointer may have moved back; the run ends when it
    // points at the end of the input.
    for (;; ++p_) {
      const char32_t c = at(p_);
      if (auto step = (this->*state_)(c); !step) return fail(std::move(step.error()));
      // Tested after the step, so the state in force at the end still receives eof and can finish
      // its buffer. A handler that calls back() on eof keeps the loop going, and the next state
      // receives eof in its turn.
      if (p_ >= size()) break;
    }
    // Moves the result out, so a parser object serves for one run.
    return std::move(url_);
  }

 private:
  using Step = Result<void>;
  using State = Step (UrlParser::*)(char32_t);

  // Reads the scheme stored so far, so it is meaningful only after url_.scheme_ has been set.
  [[nodiscard]] bool special() const { return find_special(url_.scheme_) != nullptr; }
  [[nodiscard]] std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  // Gives eof for a negative index too, so neither end needs a check by the caller.
  [[nodiscard]] char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? input_[static_cast<std::size_t>(i)] : eof;
  }
  // The input from index `i` on (empty past the end).
  [[nodiscard]] std::u32string_view from(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? std::u32string_view(input_).substr(static_cast<std::size_t>(i))
                                : std::u32string_view();
  }
  [[nodiscard]] std::u32string_view remaining() const { return from(p_ + 1); }
  void back() { --p_; }
  void go(State state) { state_ = state; }

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  // The scheme must be stored first, since it decides whether the text is read as a domain or as
  // an opaque host.
  Result<void> set_host(const std::u32string& text) {
    auto host = detail::parse_host(to_utf8(text), special());
    if (!host) return fail(std::move(host.error()));
    url_.host_ = std::move(*host);
    return {};
  }

  Step scheme_start(char32_t c) {
    if (is_ascii_alpha(c)) {
      buffer_ += ascii_lower(c);
      go(&UrlParser::scheme);
    } else {
      go(&UrlParser::no_scheme);
      back();
    }
    return {};
  }

  // Collects the scheme up to the colon, then chooses the state by scheme and base. "https:x"
  // against an https base is a relative reference, while against an http base x becomes the host.
  Step scheme(char32_t c) {
    if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += ascii_lower(c);
      return {};
    }
    if (c == ':') {
      url_.scheme_ = to_utf8(buffer_);
      buffer_.clear();
      if (url_.scheme_ == "file") {
        go(&UrlParser::file);
      } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
        go(&UrlParser::special_relative_or_authority);
      } else if (special()) {
        go(&UrlParser::special_authority_slashes);
      } else if (!remaining().empty() && remaining()[0] == '/') {
        go(&UrlParser::path_or_authority);
        // The slash was only looked at. This step and the loop's increment move past it, so
        // path_or_authority sees what follows the first slash.
        ++p_;
      } else {
        url_.opaque_path_ = true;
        go(&UrlParser::opaque_path);
      }
      return {};
    }
    // No colon ended the scheme, so the text is a reference. Reading starts again from the
    // beginning: the loop increments -1 to 0.
    buffer_.clear();
    go(&UrlParser::no_scheme);
    p_ = -1;
    return {};
  }

  Step no_scheme(char32_t c) {
    // A base with an opaque path has no segments to resolve against, so only a reference that
    // starts with '#' can use it.
    if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return fail("missing scheme");
    if (base_->opaque_path_ && c == '#') {
      url_.scheme_ = base_->scheme_;
      url_.opaque_path_ = true;
      url_.opaque_ = base_->opaque_;
      url_.query_ = base_->query_;
      url_.fragment_ = "";
      go(&UrlParser::fragment);
    } else if (base_->scheme_ != "file") {
      go(&UrlParser::relative);
      back();
    } else {
      go(&UrlParser::file);
      back();
    }
    return {};
  }

  Step special_relative_or_authority(char32_t c) {
    // Two slashes name a new authority even though the scheme equals the base's; anything else is
    // resolved against the base.
    if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
      go(&UrlParser::special_authority_ignore_slashes);
      ++p_;
    } else {
      go(&UrlParser::relative);
      back();
    }
    return {};
  }

  Step path_or_authority(char32_t c) {
    if (c == '/') {
      go(&UrlParser::authority);
    } else {
      go(&UrlParser::path);
      back();
    }
    return {};
  }

  Step relative(char32_t c) {
    // Must come first, because special() in the next test looks at this scheme.
    url_.scheme_ = base_->scheme_;
    if (c == '/' || (special() && c == '\\')) {
      go(&UrlParser::relative_slash);
      return {};
    }
    // An empty reference ends with these copies: it keeps everything from the base except the
    // fragment. The branches below then replace what the reference supplies.
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      url_.query_ = "";
      go(&UrlParser::query);
    } else if (c == '#') {
      url_.fragment_ = "";
      go(&UrlParser::fragment);
    } else if (c != eof) {
      // A new path drops the base's query and last segment: "b.json" against "/a/c.json?x=1" gives
      // "/a/b.json".
      url_.query_.reset();
      shorten_path();
      go(&UrlParser::path);
      back();
    }
    return {};
  }

  Step relative_slash(char32_t c) {
    if (special() && (c == '/' || c == '\\')) {
      go(&UrlParser::special_authority_ignore_slashes);
    } else if (c == '/') {
      go(&UrlParser::authority);
    } else {
      // After a single slash the authority comes from the base but the path starts empty, so
      // "/moved.json" replaces the whole base path.
      url_.username_ = base_->username_;
      url_.password_ = base_->password_;
      url_.host_ = base_->host_;
      url_.port_ = base_->port_;
      go(&UrlParser::path);
      back();
    }
    return {};
  }

  Step special_authority_slashes(char32_t c) {
    go(&UrlParser::special_authority_ignore_slashes);
    if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
      ++p_;
    } else {
      back();
    }
    return {};
  }

  Step special_authority_ignore_slashes(char32_t c) {
    if (c != '/' && c != '\\') {
      go(&UrlParser::authority);
      back();
    }
    return {};
  }

  // Collects text until it is known what it was: an '@' makes it credentials, an end of the
  // authority makes it host and port, which are then read again by the host state.
  Step authority(char32_t c) {
    if (c == '@') {
      if (at_sign_seen_) buffer_.insert(0, U"%40");
      at_sign_seen_ = true;
      for (const char32_t code_point : buffer_) {
        // Only the first colon separates name from password; later ones belong to the password.
        // The flag is a member because a further '@' continues the same credentials.
        if (code_point == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, code_point,
                               detail::in_userinfo_set);
      }
      buffer_.clear();
    } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (at_sign_seen_ && buffer_.empty()) return fail("missing host");
      p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      go(&UrlParser::host);
    } else {
      buffer_ += c;
    }
    return {};
  }

  Step host(char32_t c) {
    // Colons inside square brackets belong to an IPv6 address and do not start a port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail("missing host");
      if (auto set = set_host(buffer_); !set) return set;
      buffer_.clear();
      go(&UrlParser::port);
    } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      back();
      if (special() && buffer_.empty()) return fail("missing host");
      if (auto set = set_host(buffer_); !set) return set;
      buffer_.clear();
      go(&UrlParser::path_start);
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += c;
    }
    return {};
  }

  Step port(char32_t c) {
    if (is_ascii_digit(c)) {
      buffer_ += c;
      return {};
    }
    if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (!buffer_.empty()) {
        std::uint32_t value = 0;
        for (const char32_t digit : buffer_) {
          value = value * 10 + (digit - '0');
          // Checked after each digit, so the value cannot overflow however many digits are given.
          if (value > max_port) return fail("invalid port");
        }
        const auto* scheme = find_special(url_.scheme_);
        if (scheme != nullptr && scheme->default_port == value) {
          url_.port_.reset();
        } else {
          url_.port_ = static_cast<std::uint16_t>(value);
        }
        buffer_.clear();
      }
      go(&UrlParser::path_start);
      back();
      return {};
    }
    return fail("invalid port");
  }

  Step file(char32_t c) {
    url_.scheme_ = "file";
    url_.host_ = "";
    if (c == '/' || c == '\\') {
      go(&UrlParser::file_slash);
    } else if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      if (c == '?') {
        url_.query_ = "";
        go(&UrlParser::query);
      } else if (c == '#') {
        url_.fragment_ = "";
        go(&UrlParser::fragment);
      } else if (c != eof) {
        url_.query_.reset();
        if (!starts_with_windows_drive_letter(from(p_))) {
          shorten_path();
        } else {
          url_.path_.clear();
        }
        go(&UrlParser::path);
        back();
      }
    } else {
      go(&UrlParser::path);
      back();
    }
    return {};
  }

  Step file_slash(char32_t c) {
    if (c == '/' || c == '\\') {
      go(&UrlParser::file_host);
      return {};
    }
    if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      if (!starts_with_windows_drive_letter(from(p_)) && !base_->path_.empty() &&
          is_normalized_windows_drive_letter(base_->path_[0])) {
        url_.path_.push_back(base_->path_[0]);
      }
    }
    go(&UrlParser::path);
    back();
    return {};
  }

  Step file_host(char32_t c) {
    if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
      back();
      if (is_windows_drive_letter(buffer_)) {
        // The buffer stays: the path state takes it as the first segment.
        go(&UrlParser::path);
      } else if (buffer_.empty()) {
        url_.host_ = "";
        go(&UrlParser::path_start);
      } else {
        if (auto set = set_host(buffer_); !set) return set;
        if (url_.host_ == "localhost") url_.host_ = "";
        buffer_.clear();
        go(&UrlParser::path_start);
      }
    } else {
      buffer_ += c;
    }
    return {};
  }

  Step path_start(char32_t c) {
    if (special()) {
      go(&UrlParser::path);
      if (c != '/' && c != '\\') back();
    } else if (c == '?') {
      url_.query_ = "";
      go(&UrlParser::query);
    } else if (c == '#') {
      url_.fragment_ = "";
      go(&UrlParser::fragment);
    } else if (c != eof) {
      go(&UrlParser::path);
      if (c != '/') back();
    }
    return {};
  }

  Step path(char32_t c) {
    const bool slash = c == '/' || (special() && c == '\\');
    if (c == eof || slash || c == '?' || c == '#') {
      if (is_double_dot(buffer_)) {
        shorten_path();
        // A final dot segment leaves an empty segment, which keeps the trailing slash: "/a/b/.."
        // gives "/a/". When a slash follows, the next segment does this itself.
        if (!slash) url_.path_.emplace_back();
      } else if (is_single_dot(buffer_) && !slash) {
        url_.path_.emplace_back();
      } else if (!is_single_dot(buffer_)) {
        // Applies only to the first segment of a file path, which is the only place where a drive
        // can stand.
        if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
          buffer_[1] = ':';
        }
        url_.path_.push_back(encode_segment());
      }
      buffer_.clear();
      if (c == '?') {
        url_.query_ = "";
        go(&UrlParser::query);
      } else if (c == '#') {
        url_.fragment_ = "";
        go(&UrlParser::fragment);
      }
    } else {
      buffer_ += c;
    }
    return {};
  }

  [[nodiscard]] std::string encode_segment() const {
    std::string out;
    for (const char32_t c : buffer_) append_percent_encoded(out, c, detail::in_path_set);
    return out;
  }

  // Encodes each code point at once and needs no buffer, since dots and slashes have no meaning
  // here.
  Step opaque_path(char32_t c) {
    if (c == '?') {
      url_.query_ = "";
      go(&UrlParser::query);
    } else if (c == '#') {
      url_.fragment_ = "";
      go(&UrlParser::fragment);
    } else if (c != eof) {
      append_percent_encoded(url_.opaque_, c, detail::in_c0_control_set);
    }
    return {};
  }

  Step query(char32_t c) {
    if (c == '#' || c == eof) {
      // Chosen by scheme, because special URLs encode the query with a set of their own.
      const auto set = special() ? detail::in_special_query_set : detail::in_query_set;
      if (!url_.query_) url_.query_.emplace();  // started on entering this state
      for (const char32_t code_point : buffer_)
        append_percent_encoded(*url_.query_, code_point, set);
      buffer_.clear();
      if (c == '#') {
        url_.fragment_ = "";
        go(&UrlParser::fragment);
      }
    } else {
      buffer_ += c;
    }
    return {};
  }

  // Only the end of the input closes a fragment; a further '#' is ordinary text.
  Step fragment(char32_t c) {
    if (c == eof) return {};
    if (!url_.fragment_) url_.fragment_.emplace();  // started on entering this state
    append_percent_encoded(*url_.fragment_, c, detail::in_fragment_set);
    return {};
  }

  std::u32string input_;
  const Url* base_;
  Url url_;
  // Signed, because back() on the first code point and a restart both set it to -1 before the loop
  // increments it.
  std::ptrdiff_t p_ = 0;
  State state_ = &UrlParser::scheme_start;
  std::u32string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// Input of nothing but spaces becomes empty: without a base it fails, with one it resolves like an
// empty reference.
Result<Url> parse_url(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces go, and every tab and newline.
  auto code_points = decode_utf8(input);
  std::size_t first = 0;
  std::size_t last = code_points.size();
  while (first < last && is_c0_control_or_space(code_points[first])) ++first;
  while (last > first && is_c0_control_or_space(code_points[last - 1])) --last;
  std::u32string cleaned;
  cleaned.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    if (!is_tab_or_newline(code_points[i])) cleaned += code_points[i];
  }
  return UrlParser(std::move(cleaned), base).run();
}

// ---- Serialisation --------------------------------------------------------

bool Url::is_special() const { return find_special(scheme_) != nullptr; }

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  const auto* special = find_special(scheme_);
  return special != nullptr ? special->default_port : std::nullopt;
}

// Each segment brings its own slash, so no segments give "", one empty segment gives "/", and a
// final empty segment gives a trailing slash.
std::string Url::pathname() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : ""; }

// An empty query gives "" like an absent one, although href() still writes its '?'. hash() treats
// the fragment the same way.
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : ""; }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : ""; }

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    // A password without a username is written as ":password@", so either one alone brings the
    // '@'.
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without a host, a path that starts with an empty segment would begin with "//" and be read
    // back as an authority. The segments "" and "x" are written "foo:/.//x", and parsing drops the
    // dot again.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https"))
      return inner->scheme_ + "://" + inner->host();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

}  // namespace dorv::net

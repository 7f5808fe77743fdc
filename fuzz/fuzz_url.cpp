// The URL parser on arbitrary bytes, as an absolute address and as a
// reference against a base. Checks:
//  - what it serialises parses again to the same serialisation;
//  - for http and https, libcurl reads the serialisation (the only form the
//    HTTP client is given) with the same scheme, host and port: the host a
//    decision is made on is the host a request goes to;
//  - for plain addresses both standards read alike (scheme "://" host
//    [":" port] [path], ASCII letters, digits, "-", ".", "_", "~" and "/"
//    only), libcurl reads the raw input as this parser does too.
// Known, accepted differences are in fuzz/README.md.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "net/url.hpp"

namespace {

// Characters the URL Standard allows in a domain and libcurl refuses in a
// host: such an address fails in libcurl, never reaches another host.
constexpr std::string_view curl_refused_host_characters = "!\"$&'()*+,;=`{}";

struct CurlReading {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
};

std::optional<std::string> part_of(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  dorv::Handle<char*, curl_free> text;
  if (curl_url_get(handle, part, text.out(), flags) != CURLUE_OK) return std::nullopt;
  return std::string(text.get());
}

std::optional<CurlReading> curl_reading(const std::string& address) {
  const dorv::Handle<CURLU*, curl_url_cleanup> handle(curl_url());
  if (curl_url_set(handle.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = part_of(handle.get(), CURLUPART_SCHEME);
  auto host = part_of(handle.get(), CURLUPART_HOST);
  auto port = part_of(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = part_of(handle.get(), CURLUPART_PATH);
  if (!scheme || !host || !port || !path) std::abort();  // a URL curl took has all four
  return CurlReading{std::move(*scheme), std::move(*host), std::move(*port), std::move(*path)};
}

// Names the broken check and the texts involved before stopping.
[[noreturn]] void broken(const char* check, std::string_view input, std::string_view seen = {},
                         std::string_view expected = {}) {
  std::fprintf(stderr, "%s\n  input:    %.*s\n  seen:     %.*s\n  expected: %.*s\n", check,
               int(input.size()), input.data(), int(seen.size()), seen.data(), int(expected.size()),
               expected.data());
  std::abort();
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A dotted-decimal IPv4 address without leading zeros.
bool is_dotted_quad(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const auto dot = host.find('.', start);
    const auto part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (char c : part) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Labels of letters, digits and "-", none empty, none in punycode form,
// the last one holding a letter and not starting "0x" (a number there, hex
// included, makes it an IPv4 address to one standard and a name to the
// other).
bool is_plain_domain(std::string_view host) {
  std::size_t start = 0;
  for (;;) {
    const auto dot = host.find('.', start);
    const auto label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || lower(std::string(label.substr(0, 4))) == "xn--") return false;
    bool letter = false;
    for (char c : label) {
      if (!is_letter(c) && !is_digit(c) && c != '-') return false;
      letter = letter || is_letter(c);
    }
    if (dot == std::string_view::npos)
      return letter && lower(std::string(label.substr(0, 2))) != "0x";
    start = dot + 1;
  }
}

// scheme "://" host [":" port] [path], in the shared subset described above.
bool is_plain_address(std::string_view input) {
  std::string_view rest;
  if (input.starts_with("http://")) {
    rest = input.substr(7);
  } else if (input.starts_with("https://")) {
    rest = input.substr(8);
  } else {
    return false;
  }
  const auto path_at = rest.find('/');
  const auto authority = rest.substr(0, path_at);
  const auto path = path_at == std::string_view::npos ? std::string_view{} : rest.substr(path_at);
  for (char c : path) {
    if (!is_letter(c) && !is_digit(c) && c != '-' && c != '.' && c != '_' && c != '~' && c != '/') {
      return false;
    }
  }
  const auto colon = authority.find(':');
  const auto host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    const auto port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port[0] == '0') return false;
    long value = 0;
    for (char c : port) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
  }
  return is_dotted_quad(host) || is_plain_domain(host);
}

std::string reading_text(const CurlReading& read) {
  return read.scheme + " " + read.host + " " + read.port + " " + read.path;
}

void check(const dorv::net::Url& url, std::string_view input) {
  const std::string href = url.href();
  const auto again = dorv::net::parse_url(href);
  if (!again) broken("the serialisation does not parse", input, again.error(), href);
  if (again->href() != href)
    broken("the serialisation changes when parsed", input, again->href(), href);

  if (url.scheme() != "http" && url.scheme() != "https") return;
  const auto port = url.port_or_default();
  if (!port) broken("http(s) without a port", input, href);
  const std::string ours = url.scheme() + " " + url.hostname() + " " + std::to_string(*port);
  if (const auto read = curl_reading(href)) {
    if (read->scheme != url.scheme() || lower(read->host) != url.hostname() ||
        read->port != std::to_string(*port)) {
      broken("libcurl reads the serialisation otherwise", href, reading_text(*read), ours);
    }
  } else if (url.hostname().find_first_of(curl_refused_host_characters) == std::string::npos) {
    broken("libcurl refuses the serialisation", href, "", ours);
  }

  if (is_plain_address(input)) {
    const auto read = curl_reading(std::string(input));
    if (!read) broken("libcurl refuses a plain address", input, "", ours);
    if (read->scheme != url.scheme() || lower(read->host) != url.hostname() ||
        read->port != std::to_string(*port) || read->path != url.pathname()) {
      broken("libcurl reads a plain address otherwise", input, reading_text(*read),
             ours + " " + url.pathname());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto base =
      dorv::net::parse_url("https://user:pass@charts.example.com:8443/a/b?q#f");
  if (!base) broken("the base does not parse", "");

  const auto absolute = dorv::net::parse_url(input);
  if (absolute) {
    check(*absolute, input);
  } else if (is_plain_address(input)) {
    broken("a plain address is refused", input, absolute.error());
  }
  if (const auto relative = dorv::net::parse_url(input, &*base)) check(*relative, "");
  return 0;
}

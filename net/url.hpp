#pragma once

// A URL parser following the WHATWG URL Standard's basic URL parser: absolute
// addresses, references against a base, special-scheme hosts (IDNA through
// libidn2, IPv4 in all its number forms, IPv6), ports with scheme defaults,
// dot segments, percent-encoding, and the standard serialisations.
//
// The HTTP client takes only a parsed Url and hands libcurl its href(), so a
// request goes to the host this parser read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace dorv::net {

class Url {
 public:
  // The standard's getters, serialised as the URL Standard says.
  [[nodiscard]] std::string href() const;
  [[nodiscard]] std::string protocol() const { return scheme_ + ":"; }
  [[nodiscard]] const std::string& username() const { return username_; }
  [[nodiscard]] const std::string& password() const { return password_; }
  // Host and port ("example.com:8080"); empty without a host.
  [[nodiscard]] std::string host() const;
  // The serialised host: a lower-cased ASCII domain, an IPv4 address in
  // dotted decimal, an IPv6 address in square brackets, an opaque host, or
  // empty (no host, or the empty host of "file:///").
  [[nodiscard]] std::string hostname() const { return host_.value_or(""); }
  // The explicit port in decimal, or empty when none or the scheme's default.
  [[nodiscard]] std::string port() const;
  [[nodiscard]] std::string pathname() const;
  [[nodiscard]] std::string search() const;
  [[nodiscard]] std::string hash() const;
  [[nodiscard]] std::string origin() const;

  [[nodiscard]] const std::string& scheme() const { return scheme_; }
  [[nodiscard]] bool has_host() const { return host_.has_value(); }
  [[nodiscard]] bool is_special() const;
  [[nodiscard]] std::optional<std::uint16_t> explicit_port() const { return port_; }
  // The explicit port, or else the scheme's default (80 for http, 443 for
  // https); nothing for a scheme without a default.
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_;             // the path when opaque_path_
  std::vector<std::string> path_;  // the segments otherwise
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` (UTF-8) as an absolute URL, or as a reference resolved
// against `base` when one is given. The failure text names the first fault
// found ("invalid host", "missing scheme", …); callers that speak to the user
// use texts of their own.
[[nodiscard]] Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace dorv::net

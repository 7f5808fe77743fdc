/*
 * Decides from the text alone whether an address may be used, and returns its authority unchanged.
 * The scheme picks the path: https passes with any non-empty authority, while plain http must also
 * name one of the listed loopback hosts.
 */
#include "net/origin.hpp"

#include <array>

namespace dorv::net {
namespace {

constexpr std::string_view https_prefix = "https://";
constexpr std::string_view http_prefix = "http://";
// Compared byte for byte: no other spelling of these hosts is accepted.
constexpr std::array<std::string_view, 3> loopback_hosts = {"localhost", "127.0.0.1", "[::1]"};

// The authority without a trailing ":digits" port.
std::string_view host_of_authority(std::string_view authority) {
  // Only the last colon is tried. "[::1]:9000" is cut to "[::1]", while in "[::1]" the text after
  // it is "1]", not all digits, so the authority stays whole.
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return authority;
  const auto port = authority.substr(colon + 1);
  if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
    return authority;
  }
  return authority.substr(0, colon);
}

}  // namespace

Result<std::string> url_origin(std::string_view address) {
  bool plain_http = false;
  std::string_view rest;
  if (address.starts_with(https_prefix)) {
    rest = address.substr(https_prefix.size());
  } else if (address.starts_with(http_prefix)) {
    rest = address.substr(http_prefix.size());
    plain_http = true;
  } else {
    return fail("A workspace address must start with https://");
  }

  // Without a delimiter find_first_of gives npos, and substr then takes all of the rest.
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return fail("That workspace address has no host.");

  if (plain_http) {
    // User information is still part of this text, so "user@localhost" equals no listed host and
    // is refused.
    const auto host = host_of_authority(authority);
    bool loopback = false;
    for (const auto allowed : loopback_hosts) loopback = loopback || host == allowed;
    if (!loopback) {
      return fail(
          "A workspace address must be https://. A token would otherwise cross the network in "
          "the clear.");
    }
  }
  return std::string(authority);
}

Result<void> check_destination(std::string_view address) {
  auto origin = url_origin(address);
  if (!origin) return fail(std::move(origin.error()));
  return {};
}

}  // namespace dorv::net

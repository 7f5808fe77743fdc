#pragma once

// The host part of the URL parser: domains (percent-decoding, IDNA through
// libidn2, forbidden code points), IPv4 in all its number forms, IPv6 with
// compression, and opaque hosts of non-special schemes. Used by net/url.cpp.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dorv::net::detail {

// Parses the host text between the authority's user information and port
// (UTF-8, tabs and newlines already removed) and gives its serialisation.
// `special` is whether the scheme is one of the special schemes.
[[nodiscard]] Result<std::string> parse_host(std::string_view input, bool special);

}  // namespace dorv::net::detail

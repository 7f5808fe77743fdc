#pragma once

// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their
// precedence: numbers compare as numbers, a pre-release ranks below its
// release, build metadata is ignored.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace dorv::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers
  std::string build;                    // kept for display, never compared

  // MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD], as parsed.
  [[nodiscard]] std::string text() const;
};

// Release versions may be written with leading "v" characters ("v0.4.2");
// they are not part of the version.
[[nodiscard]] std::string_view without_leading_v(std::string_view text);

// Parses a version after dropping leading "v"s. The failure names the text.
[[nodiscard]] Result<Version> parse_version(std::string_view text);

// Precedence: <0 when a ranks below b, 0 when equal, >0 above.
[[nodiscard]] std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace dorv::update

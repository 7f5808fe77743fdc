/*
 * Turns version text into a Version and ranks two of them. parse_version cuts the text down from
 * its ends: leading "v"s, then the build after the first '+', then the pre-release after the first
 * '-', which must leave exactly three numbers. compare relies on the form that parsing enforces,
 * above all numeric identifiers without leading zeros, so a Version filled in by hand must keep to
 * it.
 */
#include "update/version.hpp"

#include <algorithm>
#include <charconv>

namespace dorv::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero (except "0" itself).
bool read_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // A number past 64 bits, such as 18446744073709551616, makes from_chars report an error, so it
  // is refused rather than wrapped.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and empty text gives one empty part. The
// callers' checks on each part therefore reject doubled or trailing dots and a bare "-" or "+".
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(separator, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::string Version::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::string_view without_leading_v(std::string_view text) {
  const auto first = text.find_first_not_of('v');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

Result<Version> parse_version(std::string_view text) {
  const auto invalid = [&] {
    std::string why = "\"";
    why.append(text).append("\" is not a semantic version");
    return fail(std::move(why));
  };
  std::string_view rest = without_leading_v(text);
  Version version;

  // The build goes first because it may itself contain '-': in "1.0.0+a-b" the dash starts no
  // pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    for (const auto part : split(build, '.')) {
      if (!is_identifier(part)) return invalid();
    }
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates; "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(rest.substr(dash + 1), '.')) {
      // Numeric identifiers carry no leading zero.
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) {
        return invalid();
      }
      version.prerelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3 || !read_number(core[0], version.major) ||
      !read_number(core[1], version.minor) || !read_number(core[2], version.patch)) {
    return invalid();
  }
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return b.prerelease.empty() && a.prerelease.empty() ? std::strong_ordering::equal
           : a.prerelease.empty()                       ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  }
  const auto n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    // Numeric identifiers stay text, so they have no upper limit. "9" ranks below "10" by length;
    // equal lengths compare digit by digit.
    const bool x_number = is_digits(x);
    const bool y_number = is_digits(y);
    if (x_number && y_number) {
      // Same digits without leading zeros: the longer is larger.
      if (auto c = x.size() <=> y.size(); std::is_neq(c)) return c;
      if (auto c = x <=> y; std::is_neq(c)) return c;
    } else if (x_number != y_number) {
      // A numeric identifier ranks below one with letters or dashes: "1" before "alpha".
      return x_number ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; std::is_neq(c)) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list ranks higher: "alpha" before "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace dorv::update

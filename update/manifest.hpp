#pragma once

// The release manifest the release host serves, and the choice of this
// system's entry in it.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "update/version.hpp"

namespace dorv::update {

// Where one platform's update archive is and how it is signed.
struct PlatformEntry {
  std::string url;
  std::string signature;  // base64 text of a minisign signature file
};

struct ReleaseManifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as written
  // Keyed by platform key; a manifest without `platforms` holds its top-level
  // `url` and `signature` under the empty key, for every platform.
  std::map<std::string, PlatformEntry, std::less<>> platforms;
  Json raw;  // the whole manifest as received
};

// Parses a manifest body. Unknown keys are ignored; anything else that does
// not fit makes it unreadable, with a description of what.
[[nodiscard]] Result<ReleaseManifest> parse_manifest(std::string_view body);

// This build's platform keys, the most specific first:
// "linux-x86_64-app", then "linux-x86_64".
[[nodiscard]] std::span<const std::string_view> platform_keys();

// The entry for the first of `keys` that the manifest has (or its single
// top-level entry); none when it has neither.
[[nodiscard]] const PlatformEntry* find_platform(const ReleaseManifest& manifest,
                                                 std::span<const std::string_view> keys);

// Whether `text` is an RFC 3339 date-time ("2026-12-15T21:50:00Z",
// "2026-12-15T22:50:00.5+01:00").
[[nodiscard]] bool is_rfc3339(std::string_view text);

}  // namespace dorv::update

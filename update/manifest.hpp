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
  // Keyed by platform key, as the manifest's `platforms` names them.
  std::map<std::string, PlatformEntry, std::less<>> platforms;
  // A manifest without `platforms`: its top-level `url` and `signature`, for
  // every platform. Kept apart from the keyed entries, so that no key a
  // manifest writes (not even "") can stand for every platform.
  std::optional<PlatformEntry> every_platform;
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

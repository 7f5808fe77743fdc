/*
 * Reads a release manifest from JSON, checking each member it uses, and picks the download entry
 * for a platform. parse_manifest fills a ReleaseManifest either with keyed entries from
 * `platforms` or, without that member, with one entry for every platform. Both kinds go through
 * read_entry, so each has a string signature and an address that parses. find_platform then
 * searches the result with a list of keys, normally the one from platform_keys.
 */
#include "update/manifest.hpp"

#include <array>

#include "net/url.hpp"

namespace dorv::update {
namespace {

// The platform keys a release manifest may list this build under.
#if defined(__x86_64__)
constexpr std::array<std::string_view, 2> keys_of_this_build = {"linux-x86_64-app", "linux-x86_64"};
#elif defined(__aarch64__)
constexpr std::array<std::string_view, 2> keys_of_this_build = {"linux-aarch64-app",
                                                                "linux-aarch64"};
#elif defined(__i386__)
constexpr std::array<std::string_view, 2> keys_of_this_build = {"linux-i686-app", "linux-i686"};
#elif defined(__arm__)
constexpr std::array<std::string_view, 2> keys_of_this_build = {"linux-armv7-app", "linux-armv7"};
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::array<std::string_view, 2> keys_of_this_build = {"linux-riscv64-app",
                                                                "linux-riscv64"};
#else
#error "unknown processor architecture for the update platform key"
#endif

// Unlike optional_string, this treats null as a wrong type. `where` opens the error text, so that
// the reader can tell which entry is at fault.
Result<std::string> string_member(const Json& object, std::string_view key,
                                  std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end()) return fail(std::string(where) + " has no `" + std::string(key) + "`");
  if (!it->is_string()) {
    // Cuts the 14 characters of "invalid type: " off the front of the message, since the text
    // before it already names the member.
    return fail(std::string(where) + ": `" + std::string(key) + "` " +
                invalid_type(*it, "a string").substr(std::string_view("invalid type: ").size()));
  }
  return it->get<std::string>();
}

// An optional string member: absent or null is none.
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) {
    std::string why = "`";
    why.append(key).append("` is not a string");
    return fail(std::move(why));
  }
  return std::optional<std::string>(it->get<std::string>());
}

Result<PlatformEntry> read_entry(const Json& object, std::string_view where) {
  if (!object.is_object()) return fail(std::string(where) + " is not an object");
  auto url = string_member(object, "url", where);
  if (!url) return fail(std::move(url.error()));
  auto signature = string_member(object, "signature", where);
  if (!signature) return fail(std::move(signature.error()));
  // The parsed address is used only as a check; the entry keeps the text as the manifest wrote it.
  auto parsed = net::parse_url(*url);
  if (!parsed) return fail(std::string(where) + ": `url` is not an address: " + *url);
  return PlatformEntry{std::move(*url), std::move(*signature)};
}

// Reads exactly `count` digits starting at `at`: from "2026-12-15", at 5 with count 2 gives 12.
// `value` means something only when the result is true, as a failure can leave it partly built.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// `month` must be 1 to 12, because at() throws for anything else. February has 29 days in 2024 and
// 2000 but 28 in 1900, which divides by 100 and not by 400.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days.at(static_cast<std::size_t>(month - 1));
}

}  // namespace

bool is_rfc3339(std::string_view t) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  // The size test has to stand before the single-character tests, which index without a bounds
  // check. The shortest accepted form, "2026-12-15T21:50:00Z", has 20 characters.
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) ||
      t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
      !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second)) {
    return false;
  }
  // The month is tested before days_in_month is called with it. Second 60 is let through for leap
  // seconds, whatever the minute.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  // Index 19 is the first character after the seconds. In "2026-12-15T22:50:00.5+01:00" the
  // fraction moves `at` to 21, and the 6 characters of "+01:00" then end exactly at the size, 27.
  std::size_t at = 19;
  if (t[at] == '.') {
    const std::size_t first = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == first) return false;
  }
  if (at == t.size()) return false;
  if (t[at] == 'Z' || t[at] == 'z') return at + 1 == t.size();
  if (t[at] != '+' && t[at] != '-') return false;
  int offset_hour = 0;
  int offset_minute = 0;
  return at + 6 == t.size() && digits(t, at + 1, 2, offset_hour) && t[at + 3] == ':' &&
         digits(t, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

Result<ReleaseManifest> parse_manifest(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return fail("the release manifest is not JSON: " + parsed.error());
  const Json& json = *parsed;
  if (!json.is_object()) return fail("the release manifest is not a JSON object");

  ReleaseManifest manifest;
  // `name` is read only when there is no `version` at all; a `version` of the wrong type is an
  // error, not a reason to fall back. With neither member, the message below speaks of `version`.
  const char* version_key = json.contains("version") ? "version" : "name";
  auto version_text = string_member(json, version_key, "the release manifest");
  if (!version_text) {
    return fail(json.contains(version_key) ? version_text.error()
                                           : "the release manifest has no `version`");
  }
  auto version = parse_version(*version_text);
  if (!version) return fail("the release manifest's version " + version.error());
  manifest.version = std::move(*version);

  auto notes = optional_string(json, "notes");
  if (!notes) return fail("the release manifest's " + notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(json, "pub_date");
  if (!pub_date) return fail("the release manifest's " + pub_date.error());
  if (const std::optional<std::string>& date = *pub_date; date && !is_rfc3339(*date)) {
    return fail("the release manifest's `pub_date` is not an RFC 3339 date-time: " + *date);
  }
  manifest.pub_date = std::move(*pub_date);

  const auto platforms = json.find("platforms");
  if (platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("the release manifest's `platforms` is not an object");
    // Entries for other platforms are checked too, so one bad entry makes the whole manifest
    // unreadable.
    for (const auto& [key, value] : platforms->items()) {
      auto entry = read_entry(value, "the release manifest's entry " + key);
      if (!entry) return fail(std::move(entry.error()));
      manifest.platforms.insert_or_assign(key, std::move(*entry));
    }
  } else {
    // Reached when `platforms` is absent or null; the manifest object itself is then read as the
    // entry.
    auto entry = read_entry(json, "the release manifest");
    if (!entry) return fail(std::move(entry.error()));
    manifest.every_platform = std::move(*entry);
  }
  manifest.raw = json;
  return manifest;
}

std::span<const std::string_view> platform_keys() { return keys_of_this_build; }

// The pointer leads into `manifest`, so it is good only while that object lives and its entries
// are unchanged. The order of `keys` sets the preference, not the order in the manifest.
const PlatformEntry* find_platform(const ReleaseManifest& manifest,
                                   std::span<const std::string_view> keys) {
  if (manifest.every_platform) return &*manifest.every_platform;
  for (const auto key : keys) {
    if (const auto it = manifest.platforms.find(key); it != manifest.platforms.end()) {
      return &it->second;
    }
  }
  return nullptr;
}

}  // namespace dorv::update

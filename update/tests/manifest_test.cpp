/*
 * Checks how versions, release manifests, dates and endpoints are read, using texts written into
 * the tests, so no release host is needed. The manifest cases follow the updater's own path:
 * parse_manifest turns JSON into a manifest or an error, then find_platform picks the entry for
 * the keys that platform_keys gives. Expected entries are those of Linux on x86_64, so the
 * platform cases hold on such a machine. The last test builds an Updater from settings, which
 * checks them without sending a request.
 */
#include <gtest/gtest.h>

#include "update/manifest.hpp"
#include "update/updater.hpp"
#include "update/version.hpp"

namespace dorv::update {
namespace {

// Folds the ordering that compare returns into -1, 0 or 1, so that a table can hold the expected
// result as a plain number.
int order(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  EXPECT_TRUE(x && y) << a << " " << b;
  const auto c = compare(*x, *y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(Version, PrecedenceFollowsSemanticVersioning) {
  struct Case {
    std::string_view a, b;
    int expected;
  };
  // A pre-release ranks below its release, and its dot-separated parts are compared one by one:
  // numbers by value, so beta.2 comes before beta.11, and words by their letters, so rc.1 comes
  // after beta.11. A number ranks below a word, and a longer list beats its own beginning. Build
  // metadata after "+" does not count, and neither does a leading "v", even a doubled one.
  for (const auto& c : std::initializer_list<Case>{
           {"0.4.2", "0.4.1", 1},
           {"v0.4.2", "0.4.1", 1},
           {"vv0.4.1", "0.4.1", 0},
           {"0.4.0", "0.4.1", -1},
           {"0.4.1-rc.1", "0.4.1", -1},
           {"0.10.0", "0.9.9", 1},
           {"1.0.0-alpha", "1.0.0-alpha.1", -1},
           {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
           {"1.0.0-beta.2", "1.0.0-beta.11", -1},
           {"1.0.0-rc.1", "1.0.0-beta.11", 1},
           {"1.0.0+build.5", "1.0.0", 0},
       }) {
    EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
  // Three numbers are required, without leading zeros, and that also goes for numeric pre-release
  // parts such as "01". A "-" or "+" with nothing after it is refused, and so is a leading space:
  // the text is not trimmed.
  for (const auto* text :
       {"", "v", "0.4", "0.4.1.2", "01.4.1", "0.4.1-", "0.4.1-01", "0.4.x", "0.4.1+", " 0.4.1"}) {
    EXPECT_FALSE(parse_version(text)) << text;
  }
  // The "v" is dropped from the stored text, while the pre-release and build parts stay in it.
  EXPECT_EQ(parse_version("v1.2.3-rc.1+b7")->text(), "1.2.3-rc.1+b7");
}

TEST(Manifest, ReadsPlatformsNotesAndDate) {
  const auto manifest = parse_manifest(R"({
    "version": "v0.4.2", "notes": "Faster charts", "pub_date": "2026-12-15T21:50:00.5+01:00",
    "platforms": {
      "darwin-x86_64": {"url": "https://r.example/d.tar.gz", "signature": "c2ln"},
      "linux-x86_64": {"url": "https://r.example/l.tar.gz", "signature": "bGlu"}
    },
    "extra": [1, 2]
  })");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version.text(), "0.4.2");
  EXPECT_EQ(manifest->notes, "Faster charts");
  EXPECT_EQ(manifest->pub_date, "2026-12-15T21:50:00.5+01:00");
  // Keys the reader does not know are no error; they stay in raw, which the updater passes on as
  // rawJson.
  EXPECT_EQ(manifest->raw["extra"], Json::array({1, 2}));
  // The darwin entry comes first in the text, so getting the Linux address shows that the key
  // decides and not the position.
  const auto* entry = find_platform(*manifest, platform_keys());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->url, "https://r.example/l.tar.gz");
}

TEST(Manifest, PrefersTheApplicationFolderEntry) {
  // This manifest has no "version": "name" is read in its place. The plain key is listed before
  // the "-app" key, yet the "-app" entry has to win.
  const auto manifest = parse_manifest(R"({"name": "0.5.0", "platforms": {
    "linux-x86_64": {"url": "https://r.example/plain", "signature": "a"},
    "linux-x86_64-app": {"url": "https://r.example/app", "signature": "b"}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version.text(), "0.5.0");
  EXPECT_EQ(find_platform(*manifest, platform_keys())->url, "https://r.example/app");
}

// Without "platforms", an address and signature at the top level stand for whichever platform
// asks.
TEST(Manifest, TopLevelEntryServesEveryPlatform) {
  const auto manifest =
      parse_manifest(R"({"version": "0.4.2", "url": "https://r.example/all", "signature": "s"})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(find_platform(*manifest, platform_keys())->url, "https://r.example/all");
  EXPECT_FALSE(manifest->pub_date);
}

TEST(Manifest, AnotherSystemsEntryOnlyIsNoEntry) {
  const auto manifest = parse_manifest(
      R"({"version": "0.1.0", "platforms": {"darwin-x86_64": {"url": "https://r/x", "signature": "s"}}})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(find_platform(*manifest, platform_keys()), nullptr);
}

// The last body also has a top-level address, but once "platforms" is present, even empty, that
// address is no longer used.
TEST(Manifest, NoKeyStandsForEveryPlatform) {
  // An empty `platforms` reads, and so does an entry under the empty key;
  // neither is an entry for this build.
  for (const auto* body : {
           R"({"version": "0.4.2", "platforms": {}})",
           R"({"version": "0.4.2", "platforms": {"": {"url": "https://r/x", "signature": "s"}}})",
           R"({"version": "0.4.2", "url": "https://r/x", "signature": "s", "platforms": {}})",
       }) {
    const auto manifest = parse_manifest(body);
    ASSERT_TRUE(manifest) << body;
    EXPECT_EQ(find_platform(*manifest, platform_keys()), nullptr) << body;
  }
}

TEST(Manifest, UnreadableManifests) {
  // Covers wrong JSON types, a missing version, half of an address and signature pair, an address
  // that does not parse, a date in another format and a text without its closing brace. A faulty
  // platform entry fails the whole manifest instead of being skipped.
  for (
      const auto* body : {
          R"([])",
          R"({"version": 4})",
          R"({"url": "https://r/x", "signature": "s"})",
          R"({"version": "0.4"})",
          R"({"version": "0.4.2", "url": "https://r/x"})",
          R"({"version": "0.4.2", "signature": "s"})",
          R"({"version": "0.4.2", "platforms": {"linux-x86_64": {"url": "https://r/x"}}})",
          R"({"version": "0.4.2", "platforms": {"linux-x86_64": {"url": "not an address", "signature": "s"}}})",
          R"({"version": "0.4.2", "platforms": []})",
          R"({"version": "0.4.2", "notes": 1, "url": "https://r/x", "signature": "s"})",
          R"({"version": "0.4.2", "pub_date": "15 Dec 2026", "url": "https://r/x", "signature": "s"})",
          R"({"version": "0.4.2", "url": "https://r/x", "signature": "s")",
      }) {
    EXPECT_FALSE(parse_manifest(body)) << body;
  }
}

TEST(Manifest, Rfc3339Dates) {
  // Lower-case "t" and "z", a space between date and time, and second 60 for a leap second are
  // allowed. 29 February passes in 2024, a leap year.
  for (const auto* good : {"2026-12-15T21:50:00Z", "2024-02-29t00:00:00z",
                           "2026-12-15 21:50:00-07:30", "2026-06-30T23:59:60.123Z"}) {
    EXPECT_TRUE(is_rfc3339(good)) << good;
  }
  // Refused are a missing time, missing seconds, a missing offset, an offset without its colon,
  // hour 24, month 13, a "." without digits and 29 February in 2025.
  for (const auto* bad : {"2026-12-15", "2026-12-15T21:50Z", "2025-02-29T00:00:00Z",
                          "2026-13-01T00:00:00Z", "2026-12-15T24:00:00Z", "2026-12-15T21:50:00",
                          "2026-12-15T21:50:00+0100", "2026-12-15T21:50:00.Z"}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

TEST(Endpoint, PlaceholdersAreFilledInBothForms) {
  // The last platform key is the plain one, so cutting the six characters of "linux-" from
  // "linux-x86_64" leaves the architecture. The query holds a percent-encoded placeholder, the
  // path holds plain ones.
  EXPECT_EQ(
      fill_endpoint("https://r/{{target}}/{{arch}}/{{current_version}}?t=%7B%7Bbundle_type%7D%7D",
                    "0.4.1"),
      "https://r/linux/" + std::string(platform_keys().back().substr(6)) + "/0.4.1?t=app");
}

TEST(Updater, RefusesAnEndpointThatIsNotHttps) {
  // Starts from the build's own settings and changes the endpoint alone, so the refusal can come
  // from nothing else.
  UpdaterSettings settings = updater_settings_of_this_build();
  settings.endpoints = {"http://releases.example/desktop/updates/latest.json"};
  const auto updater = Updater::create(settings);
  ASSERT_FALSE(updater);
  EXPECT_NE(updater.error().find("only https"), std::string::npos) << updater.error();
  // The untouched settings have to pass too: a build with an endpoint or key that create refuses
  // fails here.
  EXPECT_TRUE(Updater::create(updater_settings_of_this_build()));
}

}  // namespace
}  // namespace dorv::update

/*
 * Checks the URL parser and its getters against the web-platform-tests JSON suite and against
 * small tables of hosts and references. The suite test repairs the surrogate escapes in the raw
 * text, parses the JSON and hands each case to run_case, which returns the differences as text. An
 * empty text is a pass; a difference is tolerated only for an input listed in
 * known_idna_differences, and the others are gathered so that one run reports them together.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/json.hpp"
#include "net/url.hpp"

namespace dorv::net {
namespace {

// Cases of the web-platform-tests URL suite that need UTS #46 behaviour
// libidn2 does not give (it validates labels by IDNA2008, not UTS #46), by
// input, with the reason.
const std::map<std::string, std::string>& known_idna_differences() {
  // Keys are compared with a case's input after JSON decoding, so they must match it exactly,
  // percent signs included.
  static const std::map<std::string, std::string> cases = {
      {"ftp://%e2%98%83", "U+2603 is valid under UTS #46 but DISALLOWED under IDNA2008"},
      {"https://%e2%98%83", "U+2603 is valid under UTS #46 but DISALLOWED under IDNA2008"},
  };
  return cases;
}

// The suite is JSON written for UTF-16 strings: it holds lone surrogate
// escapes, which a browser turns into U+FFFD when the string reaches the
// parser. Do the same before a strict UTF-8 JSON reader sees them.
std::string replace_lone_surrogates(const std::string& text) {
  // Gives the value of the Unicode escape that starts at `i`, or -1 when there is none or fewer
  // than six characters are left, so callers may look past the end.
  const auto escape_at = [&](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const long unit = escape_at(i);
    if (unit < 0) {  // another escape: copy it whole so "\\u" is not misread
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate is kept only with a low one right after it. In D800 D800 DC00 the first
      // unit is replaced and the next two are copied as a pair.
      const long next = escape_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 11;
        continue;
      }
      out += "\\uFFFD";
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
    } else {
      out += text.substr(i, 6);
    }
    i += 5;
  }
  return out;
}

// The web-platform-tests' URL cases, kept in the repository with their licence.
std::filesystem::path suite_path() {
  const char* source = std::getenv("DORV_SOURCE_DIR");
  // Without the variable the path is relative, so the test must then run from the source root.
  return std::filesystem::path(source != nullptr ? source : ".") / "net" / "tests" / "data" /
         "urltestdata.json";
}

// Runs one case; gives the differences found, empty when it passes.
std::string run_case(const Json& test) {
  const auto input = test["input"].get<std::string>();
  std::optional<Result<Url>> base;
  if (test["base"].is_string()) base = parse_url(test["base"].get<std::string>());
  const bool want_failure = test.contains("failure");

  // This error stands only when a base was given and did not parse: a case that expects failure
  // then passes, and another one reports this text.
  Result<Url> url = fail("base did not parse");
  if (!base || *base) url = parse_url(input, base ? &**base : nullptr);

  if (want_failure) return url ? "parsed as " + url->href() + ", expected failure" : "";
  if (!url) return "failed (" + url.error() + "), expected " + test["href"].get<std::string>();

  std::string differences;
  const auto check = [&](const char* name, const std::string& got) {
    // A getter that the case does not list is not compared.
    if (!test.contains(name)) return;
    const auto want = test[name].get<std::string>();
    if (got != want) differences += std::string(name) + " '" + got + "' != '" + want + "'; ";
  };
  check("href", url->href());
  check("protocol", url->protocol());
  check("username", url->username());
  check("password", url->password());
  check("host", url->host());
  check("hostname", url->hostname());
  check("port", url->port());
  check("pathname", url->pathname());
  check("search", url->search());
  check("hash", url->hash());
  check("origin", url->origin());
  return differences;
}

TEST(UrlSuite, PassesTheWebPlatformTests) {
  const auto path = suite_path();
  std::ifstream file(path);
  ASSERT_TRUE(file) << path << " could not be opened";
  std::stringstream raw;
  raw << file.rdbuf();
  const auto suite = Json::parse(replace_lone_surrogates(raw.str()));

  int passed = 0;
  int allowed = 0;
  std::string unexpected;
  for (const auto& test : suite) {
    if (!test.is_object()) continue;
    const auto input = test["input"].get<std::string>();
    const auto differences = run_case(test);
    if (differences.empty()) {
      ++passed;
    } else if (known_idna_differences().contains(input)) {
      ++allowed;
      std::cout << "known IDNA difference: " << Json(input).dump() << " ("
                << known_idna_differences().at(input) << ")\n";
    } else {
      unexpected +=
          "  " + Json(input).dump() + " against " + test["base"].dump() + ": " + differences + "\n";
    }
  }
  std::cout << "URL suite: " << passed << " passed, " << allowed << " known IDNA differences\n";
  EXPECT_TRUE(unexpected.empty()) << "cases that do not pass:\n" << unexpected;
}

// Hosts as the fetcher compares and prints them.
TEST(Url, NormalisesHostsTheStandardWay) {
  struct Case {
    const char* input;
    const char* hostname;
    const char* host;
    const char* href;
  };
  // In 0x7f.1 the 1 fills the last three bytes, and in the IPv6 address with a dotted tail 10.0
  // becomes the piece a00 (10 * 256 + 0). The literal with \xBC is split because the c after it
  // would be read as another hex digit.
  const Case cases[] = {
      {"HTTP://EXAMPLE.COM/Dorv.json", "example.com", "example.com",
       "http://example.com/Dorv.json"},
      {"http://example.com./x", "example.com.", "example.com.", "http://example.com./x"},
      {"http://0x7f.1/", "127.0.0.1", "127.0.0.1", "http://127.0.0.1/"},
      {"http://0x7F000001:8080", "127.0.0.1", "127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"https://[0:0:0:0:0:0:0:1]:443/", "[::1]", "[::1]", "https://[::1]/"},
      {"http://[::FFFF:10.0.0.5]/", "[::ffff:a00:5]", "[::ffff:a00:5]", "http://[::ffff:a00:5]/"},
      {"https://b\xC3\xBC"
       "cher.example/",
       "xn--bcher-kva.example", "xn--bcher-kva.example", "https://xn--bcher-kva.example/"},
      {"http://ex%41mple.com/%41", "example.com", "example.com", "http://example.com/%41"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    // ASSERT ends the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(Url, ResolvesReferencesAndGivesDefaultPorts) {
  auto base = parse_url("http://box.local:8080/charts/dorv.json?x=1");
  ASSERT_TRUE(base);
  EXPECT_EQ(parse_url("/moved.json", &*base)->href(), "http://box.local:8080/moved.json");
  // The base path loses dorv.json first, then the two dots remove charts, which leaves the root.
  EXPECT_EQ(parse_url("../up.json", &*base)->href(), "http://box.local:8080/up.json");
  EXPECT_EQ(parse_url("//other/x", &*base)->href(), "http://other/x");
  // The scheme differs from the base's, so the base's port 8080 plays no part.
  EXPECT_EQ(parse_url("https://box.local/", &*base)->port_or_default(), 443);
  EXPECT_EQ(base->port_or_default(), 8080);
  EXPECT_EQ(parse_url("mailto:a@b")->has_host(), false);
  EXPECT_FALSE(parse_url(""));
  // A dot may occur in a scheme, so the parser reads to the end, finds no colon, starts over and
  // then has no base to turn to.
  EXPECT_FALSE(parse_url("dorv.json"));
  EXPECT_FALSE(parse_url("http://exa mple.com/"));
  // With four parts the last one is a single byte, so 256 is out of range.
  EXPECT_FALSE(parse_url("http://1.2.3.256/"));
}

}  // namespace
}  // namespace dorv::net

/*
 * Runs two tables of addresses through url_origin and check_destination, which must agree on each.
 * An accepted address gives back its authority as written. A refused one gives exactly one of
 * three texts.
 */
#include <gtest/gtest.h>

#include "net/origin.hpp"

namespace dorv::net {
namespace {

// The texts are written out again here and compared whole, so a change of wording in the code
// fails these tests.
constexpr const char* not_https_start = "A workspace address must start with https://";
constexpr const char* no_host = "That workspace address has no host.";
constexpr const char* in_the_clear =
    "A workspace address must be https://. A token would otherwise cross the network in the "
    "clear.";

TEST(UrlOrigin, AcceptsHttpsAnywhereAndHttpOnlyToLoopback) {
  struct Case {
    const char* address;
    const char* authority;
  };
  // The authority ends at the first "/", "?" or "#" and keeps its capitals, port and user
  // information.
  const Case cases[] = {
      {"https://host", "host"},
      {"https://host:8443/x", "host:8443"},
      {"https://10.0.0.2", "10.0.0.2"},
      {"https://Host.Example:8443?q#f", "Host.Example:8443"},
      {"https://user:pw@host/x", "user:pw@host"},
      {"http://127.0.0.1:8787", "127.0.0.1:8787"},
      {"http://localhost", "localhost"},
      {"http://localhost/dorv.json", "localhost"},
      {"http://[::1]:9000", "[::1]:9000"},
      {"http://[::1]", "[::1]"},
  };
  for (const auto& c : cases) {
    auto origin = url_origin(c.address);
    ASSERT_TRUE(origin) << c.address << ": " << origin.error();
    EXPECT_EQ(*origin, c.authority) << c.address;
    EXPECT_TRUE(check_destination(c.address)) << c.address;
  }
}

TEST(UrlOrigin, RefusesWithItsThreeTexts) {
  struct Case {
    const char* address;
    const char* text;
  };
  const Case cases[] = {
      {"HTTPS://host", not_https_start},
      {" https://host", not_https_start},
      {"ftp://host", not_https_start},
      {"", not_https_start},
      {"https:/host", not_https_start},
      {"https://", no_host},
      {"https://?x", no_host},
      {"https:///path", no_host},
      {"http://#f", no_host},
      {"http://LOCALHOST", in_the_clear},
      {"http://10.0.0.2", in_the_clear},
      {"http://localhost:", in_the_clear},
      {"http://localhost.:80", in_the_clear},
      {"http://127.0.0.1:80x", in_the_clear},
      {"http://user@localhost", in_the_clear},
      {"http://[::1]x", in_the_clear},
      {"http://localhost@evil.example", in_the_clear},
  };
  for (const auto& c : cases) {
    auto origin = url_origin(c.address);
    ASSERT_FALSE(origin) << c.address;
    EXPECT_EQ(origin.error(), c.text) << c.address;
    auto checked = check_destination(c.address);
    ASSERT_FALSE(checked) << c.address;
    EXPECT_EQ(checked.error(), c.text) << c.address;
  }
}

}  // namespace
}  // namespace dorv::net

// The pure pieces of the sign-in: proof key, randomness, addresses, the
// callback checks, the exchange's answer and the device label.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signin/device.hpp"
#include "signin/proof.hpp"
#include "signin/protocol.hpp"

namespace dorv::signin {
namespace {

// The pair is the well-known S256 example for PKCE: the challenge is the SHA-256 of the verifier's
// text, in URL-safe base64 without padding.
TEST(Proof, ChallengeMatchesThePublishedExample) {
  EXPECT_EQ(challenge_for("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // 64 characters is the length of a verifier made from 32 random bytes. Its digest has 256 bits,
  // and at 6 bits a character that takes 43 characters once the padding is dropped.
  const std::string challenge = challenge_for(std::string(64, 'f'));
  EXPECT_EQ(challenge.size(), 43u);
  // Without these three characters the challenge passes through percent_encode unchanged.
  EXPECT_EQ(challenge.find_first_of("+/="), std::string::npos);
}

TEST(Proof, RandomHexIsLowerCaseHexOfTheAskedLength) {
  // The sizes sign_in uses for the instance id, the state and the verifier.
  for (const std::size_t n : {8u, 16u, 32u}) {
    const auto a = random_hex(n);
    const auto b = random_hex(n);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(a->size(), 2 * n);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    // Even at 8 bytes, two equal draws have a chance of 1 in 2^64, so a match means the values are
    // not random.
    EXPECT_NE(*a, *b);
  }
  // Asking for no bytes succeeds with an empty string; it is not an error.
  EXPECT_EQ(random_hex(0), std::string());
}

// There is no case folding, trimming or prefix match. Two empty values count as equal, so a
// missing state has to be told apart from an empty one before the comparison.
TEST(Proof, SameSecretComparesWholeValues) {
  EXPECT_TRUE(same_secret("0a1b", "0a1b"));
  EXPECT_TRUE(same_secret("", ""));
  EXPECT_FALSE(same_secret("0a1b", "0A1B"));
  EXPECT_FALSE(same_secret("0a1b", "0a1"));
  EXPECT_FALSE(same_secret("0a1b", "0a1b "));
  EXPECT_FALSE(same_secret("", "x"));
}

TEST(Addresses, AuthorizationAddressCarriesItsFourParametersEncoded) {
  EXPECT_EQ(percent_encode("http://127.0.0.1:8787"), "http%3A%2F%2F127.0.0.1%3A8787");
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  // A space becomes "%20", not "+", and a character outside ASCII is encoded byte by byte from its
  // UTF-8 form, so "é" gives "%C3%A9".
  EXPECT_EQ(percent_encode(" é*+&="), "%20%C3%A9%2A%2B%26%3D");
  EXPECT_EQ(callback_address(40123), "http://127.0.0.1:40123");
  // The path is appended to the base as it stands, keeping "/team"; a base ending in a slash would
  // give a double one, which is why sign_in trims it first. The spaces around the device name
  // survive as "%20".
  EXPECT_EQ(authorize_address("https://ws.example/team", callback_address(8787),
                              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
                              "0123456789abcdef0123456789abcdef", " my box "),
            "https://ws.example/team/apps/authorize?callback=http%3A%2F%2F127.0.0.1%3A8787"
            "&challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
            "&state=0123456789abcdef0123456789abcdef&device=%20my%20box%20");
  EXPECT_EQ(exchange_address("https://ws.example/team"), "https://ws.example/team/apps/exchange");
  // The quote is escaped for JSON while "é" stays as plain UTF-8.
  EXPECT_EQ(exchange_body("c\"1 é", "v"), R"({"code":"c\"1 é","verifier":"v"})");
}

TEST(CodeFrom, ChecksStateThenErrorThenCode) {
  const std::string state = "00112233445566778899aabbccddeeff";
  const auto some = [](std::string s) { return std::optional<std::string>(std::move(s)); };
  struct Case {
    Callback callback;
    Result<std::string> want;
  };
  // With the right state, an error wins over a code. Only the exact word "denied" reads as a
  // cancellation; "access_denied" is quoted as a refusal. An empty code is still a code and is
  // returned, whereas a missing one is a failure. A state that differs only in letter case, or
  // lacks its first character, is a mismatch.
  const std::vector<Case> cases = {
      {{some("c1"), some(state), std::nullopt}, std::string("c1")},
      {{some(""), some(state), std::nullopt}, std::string("")},
      {{some("c1"), some(state), some("denied")}, fail("Sign-in was cancelled.")},
      {{std::nullopt, some(state), some("access_denied")},
       fail("The workspace refused the sign-in: access_denied")},
      {{std::nullopt, some(state), some("")}, fail("The workspace refused the sign-in: ")},
      // Without the state, nobody's words reach the user.
      {{std::nullopt, std::nullopt, some("Call 555-0100 to restore access")},
       fail("The sign-in answer did not match the request, so it was discarded.")},
      {{some("c1"), some("ffeeddccbbaa99887766554433221100"), some("denied")},
       fail("The sign-in answer did not match the request, so it was discarded.")},
      {{some("c1"), some("00112233445566778899AABBCCDDEEFF"), std::nullopt},
       fail("The sign-in answer did not match the request, so it was discarded.")},
      {{some("c1"), some(state.substr(1)), std::nullopt},
       fail("The sign-in answer did not match the request, so it was discarded.")},
      {{some("c1"), std::nullopt, std::nullopt},
       fail("The sign-in answer did not match the request, so it was discarded.")},
      {{}, fail("The sign-in answer did not match the request, so it was discarded.")},
      {{std::nullopt, some(state), std::nullopt},
       fail("The browser came back without a sign-in code.")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(code_from(cases[i].callback, state), cases[i].want);
  }
}

TEST(ReadGranted, IsStrictAboutItsThreeMembers) {
  // "plan" is not one of the three members and is passed over.
  const auto granted = read_granted(
      R"({"token":"t0k","url":"https://ws.example/dorv.json","workspace":"Acme","plan":"pro"})");
  ASSERT_TRUE(granted.has_value());
  EXPECT_EQ(granted->token, "t0k");
  EXPECT_EQ(granted->url, "https://ws.example/dorv.json");
  EXPECT_EQ(granted->workspace, "Acme");

  // Covers a missing member, a null, a number, a repeated name even with an equal value, an array
  // around the object, text after the object, and input that is empty or not JSON. All share one
  // fixed message, so no part of the body is shown to the user.
  for (const char* body : {
           R"({"token":"t","url":"u"})",
           R"({"token":null,"url":"u","workspace":"w"})",
           R"({"token":"t","url":"u","workspace":7})",
           R"({"token":"t","token":"t","url":"u","workspace":"w"})",
           R"([{"token":"t","url":"u","workspace":"w"}])",
           R"({"token":"t","url":"u","workspace":"w"} x)",
           "",
           "not json",
       }) {
    SCOPED_TRACE(body);
    EXPECT_EQ(read_granted(body), fail("The workspace's answer could not be read."));
  }
}

// Both variables are cleared around each test, so the machine's own names cannot decide a result.
class DeviceName : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    unsetenv("COMPUTERNAME");
    unsetenv("HOSTNAME");
  }
  static void set(const char* name, const char* value) {
    // A null pointer leaves the variable unset, which the table keeps apart from an empty string.
    if (value != nullptr) setenv(name, value, 1);
  }
};

TEST_F(DeviceName, PrefersComputerNameAndKeepsTheValueUntrimmed) {
  struct Case {
    const char* computername;
    const char* hostname;
    const char* want;
  };
  // A COMPUTERNAME that is set but blank still wins and leads to the default, so "  " hides "box".
  // One that is not valid UTF-8 counts as unset and lets HOSTNAME through. Blankness is only a
  // test: " box " is returned with its spaces.
  const std::vector<Case> cases = {
      {nullptr, nullptr, "a desktop app"},
      {"WORKSTATION", "box", "WORKSTATION"},
      {nullptr, " box ", " box "},
      {"  ", "box", "a desktop app"},
      {"", "box", "a desktop app"},
      {nullptr, "\t\n", "a desktop app"},
      {"\xFF", "box", "box"},
      {"\xFF", nullptr, "a desktop app"},
      {nullptr, "b\xC3\xB6x", "b\xC3\xB6x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Needed for every row, because set does nothing for a null pointer and the previous row's
    // value would remain.
    clear();
    set("COMPUTERNAME", c.computername);
    set("HOSTNAME", c.hostname);
    EXPECT_EQ(device_name(), c.want);
  }
}

}  // namespace
}  // namespace dorv::signin

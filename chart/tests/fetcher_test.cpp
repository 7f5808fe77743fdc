/*
 * Runs chart reading against loopback servers and checks both the answer and the traffic that
 * caused it. One helper reads an address with a token given directly; the other goes through the
 * instance store and the vault, which decide whether a token is sent. Both start a coroutine on
 * the runtime and block on its future. The servers are shared by the whole suite and log each
 * request, so tests that count requests clear that log between reads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>

#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_future.hpp>

#include "base/runtime.hpp"
#include "chart/fetcher.hpp"
#include "tests/support/loopback_servers.hpp"
#include "tests/support/test_vault.hpp"

namespace dorv::chart {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServers;

const std::string not_https =
    "This workspace's chart address is not https, so Dorv will not send its token there. "
    "Sign out, then sign in again.";
const std::string not_json = "The chart could not be read; the response was not JSON.";
// Starts with a space because the host is put in front of it.
const std::string did_not_answer =
    " did not answer. Check it is running, and that Tailscale is connected if it is on a "
    "tailnet.";

// Serves for plain error statuses and also for redirects that are not followed, which are reported
// with the redirect's own status.
std::string answered(int status) {
  return "The instance answered with " + std::to_string(status) +
         ", not a chart. Check the path points at dorv.json.";
}

// The servers are started once for the suite, while the runtime, store and vault are new for each
// test, so tokens and instances do not carry over from one test to the next.
class FetcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { servers_ = new LoopbackServers(); }
  static void TearDownTestSuite() { delete servers_; }
  // The request log outlives a test because the servers do; without this, counts would include an
  // earlier test's traffic.
  void SetUp() override { servers_->clear_requests(); }

  static std::string at(const std::string& listener, const std::string& path) {
    return servers_->origin(listener) + path;
  }

  // "/redirect?status=N&to=LOCATION" with LOCATION percent-encoded.
  static std::string redirect(int status, const std::string& location) {
    std::string encoded;
    // Every byte is encoded, so a '&' or '?' in the location cannot be taken for part of the outer
    // query. The unsigned type keeps c >> 4 within 0 to 15: byte 0xC3 gives indexes 12 and 3,
    // hence "%C3".
    for (const unsigned char c : location) {
      static constexpr char hex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0xF];
    }
    return "/redirect?status=" + std::to_string(status) + "&to=" + encoded;
  }

  // Reads with a token chosen by the test, passing over store and vault. The blocking get() keeps
  // the client alive until the coroutine that uses it has ended.
  Result<JsonText> read(const std::string& url, std::optional<std::string> token = {}) {
    auto client = net::HttpClient::create(
        runtime_.executor(), {.test_ca_file = servers_->ca_file(), .test_resolve = {}});
    if (!client) return fail(client.error());
    std::optional<Secret> secret;
    if (token) secret.emplace(*token);
    return asio::co_spawn(runtime_.executor(), read_chart(*client, url, std::move(secret)),
                          asio::use_future)
        .get();
  }

  // Takes the full path, where the token is looked up by instance id. The store is supplied
  // through a callable that reads store_, so a test sets store_ before calling this.
  Result<JsonText> fetch(const std::string& url, const std::string& instance_id) {
    ChartSources sources{[this] { return store_; },
                         vault_,
                         {.test_ca_file = servers_->ca_file(), .test_resolve = {}}};
    return asio::co_spawn(runtime_.executor(),
                          fetch_chart(runtime_.executor(), sources, url, instance_id),
                          asio::use_future)
        .get();
  }

  // The requests received, as "listener path auth" lines, auth being the
  // Authorization header or "-".
  static std::vector<std::string> received() {
    std::vector<std::string> lines;
    for (const auto& request : servers_->requests()) {
      // An empty result, as for a request without the header, becomes "-", so each line has three
      // parts and can be matched by its ending.
      const auto auth = LoopbackServers::header(request, "Authorization");
      lines.push_back(request["listener"].get<std::string>() + " " +
                      request["path"].get<std::string>() + " " + (auth.empty() ? "-" : auth));
    }
    return lines;
  }

  static LoopbackServers* servers_;
  Runtime runtime_{2};
  store::Store store_;
  testing::TestVault vault_;
};
LoopbackServers* FetcherTest::servers_ = nullptr;

TEST_F(FetcherTest, AnswersAValidChartAsServed) {
  auto chart = read(at("http", "/chart"));
  ASSERT_TRUE(chart) << chart.error();
  auto parsed = parse_json(chart->text);
  ASSERT_TRUE(parsed);
  // A member the chart format does not know must come through with its value types intact, 2.5 and
  // the string included.
  EXPECT_EQ((*parsed)["zeta_unknown"]["kept"].dump(), R"([1,2.5,"three"])");
  EXPECT_EQ(chart->text.find("{\n \"contract\": 2"), 0u) << "served bytes are passed on unchanged";
}

// Bodies of several megabytes, deep ones too, take the same check as small
// ones: the bytes as served, or the sentence.
TEST_F(FetcherTest, LargeAndDeepBodiesAreCheckedWhole) {
  auto large = read(at("http", "/bytes?size=6000000"));
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ(large->text.size(), 6'000'000U);
  EXPECT_TRUE(large->text.starts_with(R"({"contract":2,)"));
  // Three million levels must end in the contract sentence, not the JSON one: the nesting is read
  // as valid JSON that has no version. A reader that recursed once per level could run out of
  // stack here.
  auto deep = read(at("http", "/deep?depth=3000000"));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "That is not a Dorv chart; it declares no contract version.");
  // The server promises 6,000,000 bytes and stops after 5,000,000; the short body is reported as
  // unreadable, not as a host that could not be reached.
  auto cut = read(at("http", "/cut?declared=6000000&sent=5000000"));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "The chart could not be read; the response was not JSON.");
}

TEST_F(FetcherTest, FailureSentences) {
  asio::io_context io;
  // Port 0 lets the system pick a free port. The number is read before close(), since a closed
  // acceptor has no local endpoint, and after closing, a connection to that port is refused.
  asio::ip::tcp::acceptor closing(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto refused = "http://127.0.0.1:" + std::to_string(closing.local_endpoint().port());
  closing.close();

  struct Case {
    std::string url;
    std::string text;
  };
  // The address is quoted as given, so an empty one leaves a sentence that begins with a space. An
  // address that parses but has no host, such as the mailto one, is called "the instance" instead.
  const Case cases[] = {
      {"", " is not an address Dorv can read."},
      {"dorv.json", "dorv.json is not an address Dorv can read."},
      {"http://exa mple.com/dorv.json",
       "http://exa mple.com/dorv.json is not an address Dorv can read."},
      {"mailto:someone@example.com", "the instance could not be reached."},
      {refused + "/dorv.json", "127.0.0.1" + did_not_answer},
      {at("self_signed", "/chart"), "127.0.0.1 could not be reached."},
      {at("http", "/respond?status=404&body=nope"), answered(404)},
      {at("http", "/respond?status=500&body={}"), answered(500)},
      {at("http", "/respond?status=204"), not_json},
      {at("http", "/respond?status=200&body=<html>"), not_json},
      {at("http", "/respond?status=200&body="), not_json},
      {at("http", "/cut?declared=5000&sent=100"), not_json},
      {at("http", "/respond?status=200&body=[2]"),
       "That is not a Dorv chart; it declares no contract version."},
      {at("http", "/respond?status=200&body={\"contract\":3}"),
       "This chart is written for contract 3; this build reads 2. Update Dorv."},
      {at("http", redirect(300, "/chart")), answered(300)},
      {at("http", redirect(304, "/chart")), answered(304)},
      {at("http", redirect(305, "/chart")), answered(305)},
      {at("http", redirect(302, "/ch\xC3\xA4rt")), answered(302)},
      {at("http", redirect(302, "http://[::1")), answered(302)},
      {at("http", "/redirect?status=302"), answered(302)},
      {at("http", redirect(302, "ftp://127.0.0.1/chart")), answered(302)},
  };
  for (const auto& c : cases) {
    // A token is passed in each case, which matters for the ftp redirect: it is refused and
    // reported as 302 here, but followed in the read without a token below.
    auto chart = read(c.url, "s3cret");
    ASSERT_FALSE(chart) << c.url;
    EXPECT_EQ(chart.error(), c.text) << c.url;
  }
  // The log was not cleared inside the loop, so this covers the traffic of all the cases above.
  for (const auto& line : received()) {
    EXPECT_EQ(line.find("self_signed"), std::string::npos)
        << "nothing reached the untrusted server";
  }
  // Without a token the redirect is followed, to a scheme that cannot be fetched.
  auto chart = read(at("http", redirect(302, "ftp://127.0.0.1/chart")));
  ASSERT_FALSE(chart);
  EXPECT_EQ(chart.error(), "127.0.0.1 could not be reached.");
}

TEST_F(FetcherTest, FollowsTenRedirectsAndAnswersTheEleventhWithItsStatus) {
  EXPECT_TRUE(read(at("http", "/chain?n=10"), "s3cret"));
  // Ten redirects plus the chart they lead to make eleven requests.
  EXPECT_EQ(received().size(), 11u);
  servers_->clear_requests();
  auto chart = read(at("http", "/chain?n=11"), "s3cret");
  ASSERT_FALSE(chart);
  EXPECT_EQ(chart.error(), answered(302));
  const auto lines = received();
  ASSERT_EQ(lines.size(), 11u);
  // The requests run from n=11 down to n=1. The eleventh request is itself answered with a
  // redirect, which is one too many, so its 302 becomes the error and no twelfth request is made.
  EXPECT_EQ(lines.back(), "http /chain?n=1 Bearer s3cret");
}

TEST_F(FetcherTest, CarriesTheTokenOnlyToTheSameHostOrUpToHttps) {
  struct Case {
    std::string from;
    int status;
    std::string to;
    bool with_token;
    std::optional<int> refused_status;  // the redirect is not followed
    // Names of the listeners expected to be reached, in order; a refused redirect leaves just the
    // first.
    std::vector<std::string> requests;
  };
  const auto chart_at = [](const std::string& listener) { return at(listener, "/chart"); };
  // With a token, another host, another port on plain http, or a step from https down to http
  // stops the read. The 301 row keeps host and port equal, so the scheme alone decides it. The 308
  // row moves up to https on the same host and is followed although the port differs. Without a
  // token, a change of host is followed.
  const Case cases[] = {
      {"http", 302, chart_at("other_host"), true, 302, {"http"}},
      {"http", 307, chart_at("other_port"), true, 307, {"http"}},
      {"https",
       301,
       "http://127.0.0.1:" + std::to_string(servers_->port("https")) + "/chart",
       true,
       301,
       {"https"}},
      {"https", 302, chart_at("http"), true, 302, {"https"}},
      {"http", 308, chart_at("https"), true, std::nullopt, {"http", "https"}},
      {"http", 303, "/chart", true, std::nullopt, {"http", "http"}},
      {"http", 302, "ch\tart", true, std::nullopt, {"http", "http"}},
      {"http", 302, chart_at("other_host"), false, std::nullopt, {"http", "other_host"}},
      {"https", 302, chart_at("ipv6"), false, std::nullopt, {"https", "ipv6"}},
  };
  for (const auto& c : cases) {
    servers_->clear_requests();
    const auto url = at(c.from, redirect(c.status, c.to));
    auto chart = read(url, c.with_token ? std::optional<std::string>("s3cret") : std::nullopt);
    if (c.refused_status) {
      ASSERT_FALSE(chart) << url;
      EXPECT_EQ(chart.error(), answered(*c.refused_status)) << url;
    } else {
      EXPECT_TRUE(chart) << url << ": " << chart.error();
    }
    const auto lines = received();
    ASSERT_EQ(lines.size(), c.requests.size()) << url;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The added space keeps "http" from also matching a line that starts with "https".
      EXPECT_TRUE(lines[i].starts_with(c.requests[i] + " ")) << url << ": " << lines[i];
      // Compares for equality, so it checks both ways: with a token each hop must carry it, and
      // without one no hop may.
      EXPECT_EQ(lines[i].ends_with(" Bearer s3cret"), c.with_token) << url << ": " << lines[i];
    }
  }
}

TEST(SameHostRedirect, ComparesNormalisedHostsAndDefaultPorts) {
  struct Case {
    const char* from;
    const char* to;
    bool carries;
  };
  const Case cases[] = {
      {"http://box/a", "http://BOX:80/b", true},
      {"https://box/a", "https://box:443/b", true},
      {"http://box/a", "http://box:8080/b", false},
      {"http://box/a", "https://box:8443/b", true},
      {"https://box/a", "http://box/b", false},
      {"http://box/a", "http://box./b", false},
      {"http://127.0.0.1/", "http://0x7f.0.0.1/", true},
      {"http://[::1]/", "http://[0:0::1]:80/", true},
      {"http://box/", "http://other/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_host_redirect(*net::parse_url(c.from), *net::parse_url(c.to)), c.carries)
        << c.from << " -> " << c.to;
  }
}

TEST(HostOf, GivesTheParsersHostOrTheInstance) {
  EXPECT_EQ(host_of("HTTP://Box.Example.:8080/x"), "box.example.");
  EXPECT_EQ(host_of("http://0x0A.0.0.5/"), "10.0.0.5");
  EXPECT_EQ(host_of("https://[0:0::1]:9/"), "[::1]");
  EXPECT_EQ(host_of("mailto:a@b"), "the instance");
  EXPECT_EQ(host_of("dorv.json"), "the instance");
  EXPECT_EQ(host_of(""), "the instance");
}

TEST_F(FetcherTest, AppliesTheHostedRuleAndSendsTheKeychainTokenOnlyToItsOrigin) {
  // The id "tokenless" is left out on purpose, so its row reads the vault once, finds nothing and
  // sends no header.
  for (const auto& [id, token] : {std::pair{"hosted", "h-token"},
                                  {"self", "s-token"},
                                  {"flagless", "f-token"},
                                  {"unknown", "u-token"}}) {
    vault_.put(id, token);
  }
  struct Case {
    std::string url;
    std::string id;
    std::string kind;
    std::string stored;  // the instance's own address
    bool has_token_flag;
    std::optional<std::string> failure;
    std::string auth;  // on the request received, "-" for none
    // Counts lookups as well as results: a token that will not be sent must not even be read.
    int vault_reads;
  };
  const std::string http_chart = at("http", "/chart");
  const std::string port = std::to_string(servers_->port("http"));
  // Three plain http rows of kind "hosted" with no stored address fail before any request or vault
  // read, while http_chart passes when the stored address has its origin. The "flagless" row has
  // its flag off and still sends f-token, so the flag does not decide. The "unknown" row sends
  // nothing although the vault holds u-token, because the store has no instance with that id.
  const Case cases[] = {
      {at("other_host", "/chart"), "hosted", "hosted", "", true, not_https, "", 0},
      {"http://10.0.0.5/dorv.json", "hosted", "hosted", "", true, not_https, "", 0},
      {"HTTP://127.0.0.1/dorv.json", "hosted", "hosted", "", true, not_https, "", 0},
      {http_chart, "hosted", "hosted", http_chart, true, std::nullopt, "Bearer h-token", 1},
      {at("ipv6", "/chart"), "hosted", "hosted", at("ipv6", "/x"), true, std::nullopt,
       "Bearer h-token", 1},
      {at("https", "/chart"), "hosted", "hosted", at("https", "/chart"), true, std::nullopt,
       "Bearer h-token", 1},
      {at("other_host", "/chart"), "self", "selfHosted", at("other_host", "/other?path"), true,
       std::nullopt, "Bearer s-token", 1},
      // Same origin however it is written: case, default port spelled out.
      {http_chart, "self", "selfHosted", "HTTP://127.0.0.1:" + port + "/dorv.json", true,
       std::nullopt, "Bearer s-token", 1},
      {at("other_host", "/chart"), "flagless", "selfHosted", at("other_host", "/chart"), false,
       std::nullopt, "Bearer f-token", 1},
      {at("other_host", "/chart"), "tokenless", "selfHosted", at("other_host", "/chart"), false,
       std::nullopt, "-", 1},
      {at("other_host", "/chart"), "unknown", "selfHosted", "", false, std::nullopt, "-", 0},
      // Another origin than the instance's own is read without its token:
      // another host, another port, another scheme, or no stored address.
      {at("other_host", "/chart"), "self", "selfHosted", http_chart, true, std::nullopt, "-", 0},
      {at("other_port", "/chart"), "self", "selfHosted", http_chart, true, std::nullopt, "-", 0},
      {at("https", "/chart"), "hosted", "hosted",
       "http://127.0.0.1:" + std::to_string(servers_->port("https")) + "/chart", true, std::nullopt,
       "-", 0},
      {http_chart, "self", "selfHosted", "", true, std::nullopt, "-", 0},
  };
  for (const auto& c : cases) {
    servers_->clear_requests();
    // Reset for each row, since the expected count is per fetch and the vault is shared by all the
    // rows.
    vault_.reads_started = 0;
    // For "unknown" the store gets an instance under another id, so the lookup misses in a store
    // that is not empty.
    store_.instances = {{.id = c.id == "unknown" ? "someone-else" : c.id,
                         .name = "N",
                         .url = c.stored,
                         .kind = c.kind,
                         .has_token = c.has_token_flag}};
    auto chart = fetch(c.url, c.id);
    const auto lines = received();
    if (c.failure) {
      ASSERT_FALSE(chart) << c.url << " " << c.id;
      EXPECT_EQ(chart.error(), *c.failure);
      EXPECT_TRUE(lines.empty()) << "no traffic for " << c.url;
    } else {
      EXPECT_TRUE(chart) << c.url << " " << c.id << ": " << chart.error();
      ASSERT_EQ(lines.size(), 1u) << c.url;
      EXPECT_TRUE(lines[0].ends_with(" " + c.auth))
          << c.url << " stored " << c.stored << ": " << lines[0];
    }
    EXPECT_EQ(vault_.reads_started, c.vault_reads) << c.url << " " << c.id;
  }
}

// The one slow test: the 15-second limit over the whole read names the host
// of the given address, even after a redirect moved the read elsewhere.
TEST_F(FetcherTest, SilentServerEndsAfterFifteenSecondsWithTheGivenHost) {
  const auto silent = servers_->origin("silent") + "/dorv.json";
  const auto started = std::chrono::steady_clock::now();
  // The store is empty, so the id "x" matches no instance. The sources stay in scope until both
  // futures have been waited for.
  ChartSources sources{[] { return store::Store{}; },
                       vault_,
                       {.test_ca_file = servers_->ca_file(), .test_resolve = {}}};
  // Both reads are started before either is waited for, so their limits run side by side: about 15
  // seconds in total, where one after the other would take 30 and break the 17-second bound.
  auto direct =
      asio::co_spawn(runtime_.executor(), fetch_chart(runtime_.executor(), sources, silent, "x"),
                     asio::use_future);
  auto redirected = asio::co_spawn(
      runtime_.executor(),
      fetch_chart(runtime_.executor(), sources, at("other_host", redirect(302, silent)), "x"),
      asio::use_future);
  auto direct_result = direct.get();
  auto redirected_result = redirected.get();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(direct_result);
  EXPECT_EQ(direct_result.error(), "127.0.0.1 did not answer in time.");
  ASSERT_FALSE(redirected_result);
  EXPECT_EQ(redirected_result.error(), "127.0.0.2 did not answer in time.");
  EXPECT_GE(elapsed, 15s);
  // The upper bound also shows that the redirect does not start the 15 seconds afresh.
  EXPECT_LT(elapsed, 17s);
}

}  // namespace
}  // namespace dorv::chart

/*
 * Runs the HTTP client against loopback servers and checks both ends of an exchange: the result
 * the caller gets and the requests the servers recorded. The fixture shares one set of servers
 * among its tests and clears their record before each test. Its send() makes a new client on the
 * fixture's runtime and blocks the test's thread until the result is there. Tests that send
 * several requests clear the record again where they count or index its entries. The last test
 * needs no server and compares the URL parser with libcurl's.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <curl/curl.h>

#include "base/handle.hpp"
#include "base/runtime.hpp"
#include "dorv/settings.hpp"
#include "net/http_client.hpp"
#include "tests/support/loopback_servers.hpp"

namespace dorv::net {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServers;

// Blocks the calling thread until the runtime has finished the task, so it must be called from
// outside the runtime's own threads. An exception that leaves the task is thrown again by get().
template <class T>
T run_on(Runtime& runtime, asio::awaitable<T> task) {
  return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

// Throws when the parser refuses the text, so a mistake in a test's own address ends the test with
// the reason and never reaches the client.
Url url(const std::string& text) {
  auto parsed = parse_url(text);
  if (!parsed) throw std::runtime_error(text + ": " + parsed.error());
  return *parsed;
}

HttpRequest request_to(const std::string& address) {
  HttpRequest request;
  request.url = url(address);
  return request;
}

// Each entry in /proc/self/task is one thread of this process, so the count works on Linux and
// includes threads started by libraries.
int thread_count() {
  return static_cast<int>(
      std::ranges::distance(std::filesystem::directory_iterator("/proc/self/task")));
}

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { servers_ = new LoopbackServers(); }
  static void TearDownTestSuite() { delete servers_; }
  void SetUp() override { servers_->clear_requests(); }

  // The test certificate authority lets https requests to the loopback servers pass verification.
  // The client is a local that outlives the request, because run_on returns only when the request
  // has ended.
  HttpResult send(HttpRequest request) {
    auto client = HttpClient::create(runtime_.executor(),
                                     {.test_ca_file = servers_->ca_file(), .test_resolve = {}});
    if (!client) throw std::runtime_error(client.error());
    return run_on(runtime_, client->send(std::move(request)));
  }

  // Made once for the whole suite, while runtime_ is new in each test, since GoogleTest builds a
  // fixture object per test.
  static LoopbackServers* servers_;
  Runtime runtime_{2};
};
LoopbackServers* HttpClientTest::servers_ = nullptr;

TEST_F(HttpClientTest, SendsTheFixedHeadersAndTheTokenOnlyWhenGiven) {
  for (const bool with_token : {true, false}) {
    // Both rounds expect exactly one recorded request, so the first round's entry must go.
    servers_->clear_requests();
    auto request = request_to(servers_->origin("http") + "/chart");
    request.headers = {"Accept: application/json"};
    if (with_token) request.bearer_token = Secret("s3cret");
    auto response = send(std::move(request));
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, 200);
    EXPECT_NE(response->body.find("\"zeta_unknown\""), std::string::npos);

    const auto requests = servers_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(LoopbackServers::header(requests[0], "User-Agent"),
              "dorv-desktop/" + std::string(settings::version));
    EXPECT_EQ(LoopbackServers::header(requests[0], "Accept"), "application/json");
    // In the round without a token the expected empty text stands for a header that was not sent.
    EXPECT_EQ(LoopbackServers::header(requests[0], "Authorization"),
              with_token ? "Bearer s3cret" : "");
  }
}

TEST_F(HttpClientTest, LeavesRedirectsToTheCaller) {
  auto request = request_to(servers_->origin("http") + "/redirect?status=307&to=/chart");
  request.skip_body_unless_success = true;
  auto response = send(std::move(request));
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(response->status, 307);
  EXPECT_EQ(response->location, "/chart");
  // A client that followed the redirect would have left a second entry, for /chart.
  EXPECT_EQ(servers_->requests().size(), 1u);
}

// The same 404 is fetched twice and counts as a response both times, since an error status is no
// transport failure. Only the body differs: "gone" with the flag off, empty with it on.
TEST_F(HttpClientTest, ReadsErrorBodiesOnlyWhenAsked) {
  for (const bool skip : {false, true}) {
    auto request = request_to(servers_->origin("http") + "/respond?status=404&body=gone");
    request.skip_body_unless_success = skip;
    auto response = send(std::move(request));
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, skip ? "" : "gone");
  }
}

// In the first round both callbacks let the transfer run, so the announced length and the sum of
// the parts must equal the body's size. In the second the part callback returns false, and the
// request must fail although `started` has already run once.
TEST_F(HttpClientTest, WatchesASuccessfulBodyAsItArrivesAndMayStopIt) {
  for (const bool stop : {false, true}) {
    servers_->clear_requests();
    auto request = request_to(servers_->origin("https") + "/bytes?size=300000");
    request.user_agent = "dorv-updater/0.4.1";
    int started = 0;
    std::optional<std::uint64_t> length;
    std::uint64_t parts = 0;
    // The callbacks write to the test's locals from the client's thread. That works without a lock
    // because send() returns only once the request's future is ready, and the locals are read
    // after that.
    request.watch_body = BodyWatcher{[&](std::optional<std::uint64_t> l) {
                                       ++started;
                                       length = l;
                                     },
                                     [&](std::size_t part) {
                                       parts += part;
                                       return !stop;
                                     }};
    auto response = send(std::move(request));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(LoopbackServers::header(servers_->requests().at(0), "User-Agent"),
              "dorv-updater/0.4.1");
    if (stop) {
      EXPECT_FALSE(response);
      continue;
    }
    ASSERT_TRUE(response) << response.error().detail;
    // An empty optional equals no size, so this also proves that a Content-Length was reported.
    EXPECT_EQ(length, response->body.size());
    EXPECT_EQ(parts, response->body.size());
  }
  // An error answer is not watched.
  auto request = request_to(servers_->origin("http") + "/respond?status=404&body=gone");
  bool watched = false;
  // The second callback assigns and returns true, so a call to either one shows in the flag
  // without stopping the transfer.
  request.watch_body =
      BodyWatcher{[&](auto) { watched = true; }, [&](std::size_t) { return watched = true; }};
  ASSERT_TRUE(send(std::move(request)));
  EXPECT_FALSE(watched);
}

TEST_F(HttpClientTest, PostsABodyOverHttps) {
  auto request = request_to(servers_->origin("https") + "/echo");
  request.method = "POST";
  request.headers = {"Content-Type: application/json"};
  request.body = R"({"code":"abc"})";
  request.time_limit = 20s;
  auto response = send(std::move(request));
  ASSERT_TRUE(response) << response.error().detail;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, R"({"code":"abc"})");
  const auto requests = servers_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["listener"], "https");
  // libcurl can add "Expect: 100-continue" to a POST by itself and then wait for an interim
  // answer; the empty text means that no such header arrived.
  EXPECT_EQ(LoopbackServers::header(requests[0], "Expect"), "");
}

// Port 0 lets the system pick a free port. The acceptor closes on return, so a connection to that
// number is refused as long as nothing else has taken it.
int closed_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

TEST_F(HttpClientTest, ClassifiesTransportFailures) {
  struct Case {
    std::string address;
    std::optional<std::chrono::milliseconds> limit;
    TransportFailureKind kind;
  };
  // The silent server needs its 300 ms limit, because a request has none by default and would go
  // on waiting. The last four cases are all `other`: an untrusted certificate, a TLS handshake
  // with a plain HTTP listener, and two schemes that the client does not take.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", std::nullopt,
       TransportFailureKind::could_not_connect},
      {servers_->origin("silent") + "/", 300ms, TransportFailureKind::timed_out},
      {servers_->origin("self_signed") + "/chart", std::nullopt, TransportFailureKind::other},
      {"https://127.0.0.1:" + std::to_string(servers_->port("http")) + "/", std::nullopt,
       TransportFailureKind::other},
      {"mailto:someone@example.com", std::nullopt, TransportFailureKind::other},
      {"ftp://127.0.0.1:" + std::to_string(servers_->port("http")) + "/", std::nullopt,
       TransportFailureKind::other},
  };
  for (const auto& c : cases) {
    auto request = request_to(c.address);
    request.time_limit = c.limit;
    // Each case carries a token, so that the checks below can look for it in the error text and in
    // the recorded requests.
    request.bearer_token = Secret("s3cret");
    auto response = send(std::move(request));
    ASSERT_FALSE(response) << c.address;
    EXPECT_EQ(response.error().kind, c.kind) << c.address << ": " << response.error().detail;
    EXPECT_EQ(response.error().detail.find("s3cret"), std::string::npos);
  }
  // The self-signed server completed no request: the token never left.
  for (const auto& request : servers_->requests()) {
    EXPECT_EQ(LoopbackServers::header(request, "Authorization"), "") << request.dump();
  }
}

// A body that breaks off, or outgrows the request's limit, fails the request
// as a body failure with the response's status; a part is never handed on.
TEST_F(HttpClientTest, ABodyCutOffOrTooLargeIsABodyFailure) {
  struct Case {
    std::string path;
    std::size_t limit;
  };
  // The first case promises 5000 bytes and breaks off after 1000. The last has a limit of 1 << 20,
  // or 1048576 bytes, which it passes after about a third of its 3000000.
  const Case cases[] = {
      {"/cut?declared=5000&sent=1000", default_max_body_bytes},
      {"/bytes?size=2000", 1000},         // declared too large: nothing kept
      {"/stream?size=3000000", 1 << 20},  // no length: stopped at the limit
  };
  for (const auto& c : cases) {
    auto request = request_to(servers_->origin("http") + c.path);
    request.max_body_bytes = c.limit;
    auto response = send(std::move(request));
    ASSERT_FALSE(response) << c.path << ": " << response->body.size();
    EXPECT_EQ(response.error().kind, TransportFailureKind::body_unreadable) << c.path;
    EXPECT_EQ(response.error().status, 200) << c.path;
  }
  // The limit is inclusive: 1000 bytes under a limit of 1000 are a full response.
  auto request = request_to(servers_->origin("http") + "/bytes?size=1000");
  request.max_body_bytes = 1000;
  auto exact = send(std::move(request));
  ASSERT_TRUE(exact) << exact.error().detail;
  EXPECT_EQ(exact->body.size(), 1000u);
}

// Proxies from the environment carry no token in the clear and never reach
// this computer's own addresses; "chart.invalid" stands for a remote host and
// is resolved to loopback by the test, never by a resolver.
TEST_F(HttpClientTest, ProxiesNeverCarryATokenInTheClear) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(servers_->port("proxy"));
  // libcurl itself reads http_proxy in lower case only, unlike the other two names, which it takes
  // in either case.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
    setenv(name, proxy.c_str(), 1);
  }
  // An inherited no_proxy could exempt the hosts used here, and the cases that expect the proxy
  // would then go straight to the server.
  for (const char* name : {"no_proxy", "NO_PROXY"}) unsetenv(name);
  const std::string http_port = std::to_string(servers_->port("http"));
  const std::string https_port = std::to_string(servers_->port("https"));
  // A resolve entry holds for one host and port, so chart.invalid needs one for each of the two
  // listeners.
  ClientOptions options{.test_ca_file = servers_->ca_file(),
                        .test_resolve = {"chart.invalid:" + http_port + ":127.0.0.1",
                                         "chart.invalid:" + https_port + ":127.0.0.1"}};
  struct Case {
    std::string address;
    bool with_token;
    std::string reached;  // "listener path auth" lines, auth "-" for none
  };
  // The third field spells out the route. For chart.invalid over plain http, a token means a
  // direct connection, while without one the proxy gets the request, with the full URL as its
  // path. The https case leaves two entries: the tunnel request, which names only host and port
  // and shows no token, then the real request inside the tunnel, which has it.
  const Case cases[] = {
      {"http://127.0.0.1:" + http_port + "/chart", true, "http /chart Bearer s3cret"},
      {"http://localhost:" + http_port + "/chart", false, "http /chart -"},
      {"http://[::1]:" + std::to_string(servers_->port("ipv6")) + "/chart", false, "ipv6 /chart -"},
      {"http://chart.invalid:" + http_port + "/chart", true, "http /chart Bearer s3cret"},
      {"http://chart.invalid:" + http_port + "/chart", false,
       "proxy http://chart.invalid:" + http_port + "/chart -"},
      {"https://chart.invalid:" + https_port + "/chart", true,
       "proxy chart.invalid:" + https_port + " -\nhttps /chart Bearer s3cret"},
  };
  for (const auto& c : cases) {
    servers_->clear_requests();
    auto request = request_to(c.address);
    if (c.with_token) request.bearer_token = Secret("s3cret");
    // The fixture's send() passes no resolve entries, so this test makes its own clients.
    auto client = HttpClient::create(runtime_.executor(), options);
    auto response = run_on(runtime_, client->send(std::move(request)));
    ASSERT_TRUE(response) << c.address << ": " << response.error().detail;
    EXPECT_EQ(response->status, 200) << c.address;
    // Joins the entries in the order they were recorded, so one comparison checks the route, the
    // number of requests and which listener saw the token.
    std::string reached;
    for (const auto& entry : servers_->requests()) {
      const auto auth = LoopbackServers::header(entry, "Authorization");
      if (!reached.empty()) reached += "\n";
      reached += entry["listener"].get<std::string>() + " " + entry["path"].get<std::string>() +
                 " " + (auth.empty() ? "-" : auth);
    }
    EXPECT_EQ(reached, c.reached) << c.address;
  }

  // The proxy's own answer to a tunnel request is not the server's.
  servers_->clear_requests();
  auto client = HttpClient::create(runtime_.executor(), options);
  // refuse.invalid has no resolve entry; its name goes to the proxy in the tunnel request.
  auto request = request_to("https://refuse.invalid/chart");
  // With this flag a head outside 200–299 ends the request as a response. The proxy's refusal must
  // not be taken for such a head.
  request.skip_body_unless_success = true;
  auto refused = run_on(runtime_, client->send(std::move(request)));
  EXPECT_FALSE(refused) << "taken as the server's answer: " << refused->status;
  EXPECT_EQ(servers_->requests().size(), 1u);

  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
    unsetenv(name);
  }
}

// Runs only inside a private network namespace (see CMakeLists.txt), where
// no resolver can be reached.
TEST_F(HttpClientTest, NameThatDoesNotResolveIsAConnectFailure) {
  // Only the variable's presence counts, not its value. Elsewhere the outcome would depend on the
  // resolver that the machine happens to use.
  if (std::getenv("DORV_NETWORK_NAMESPACE") == nullptr) {
    GTEST_SKIP() << "needs a private network namespace";
  }
  auto response = send(request_to("http://no-such-host.invalid/dorv.json"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, TransportFailureKind::could_not_connect)
      << response.error().detail;
}

// A limit around send() drops a request to a silent server at once, and the
// waiting requests hold no thread.
TEST_F(HttpClientTest, CancelledRequestsEndAtOnceAndHoldNoThread) {
  using namespace asio::experimental::awaitable_operators;
  // Taken before the clients and their requests exist, so that threads they add show in the
  // comparison below.
  const int threads_before = thread_count();
  constexpr int waiting = 20;
  std::vector<std::future<bool>> results;
  // The coroutines hold references to these elements. All clients are added before the first
  // coroutine starts, so the vector cannot grow and move one in use, and every result is awaited
  // before the vector goes.
  std::vector<HttpClient> clients;
  for (int i = 0; i < waiting; ++i) {
    clients.push_back(*HttpClient::create(runtime_.executor()));
  }
  const auto started = std::chrono::steady_clock::now();
  for (auto& client : clients) {
    // The lambda captures nothing, because its temporary object is gone before the coroutine ends.
    // The client comes in as a parameter, which the coroutine's frame keeps, and servers_ is
    // static.
    results.push_back(asio::co_spawn(
        runtime_.executor(),
        [](HttpClient& waiting_client) -> asio::awaitable<bool> {
          asio::steady_timer limit(co_await asio::this_coro::executor, 500ms);
          // The || operator cancels the operand that loses and waits for it to end. Index 1 means
          // that the timer won; a send that finished first, even with a failure as its result,
          // would give 0.
          auto winner =
              co_await (waiting_client.send(request_to(servers_->origin("silent") + "/")) ||
                        limit.async_wait(asio::use_awaitable));
          co_return winner.index() == 1;
        }(client),
        asio::use_future));
  }
  // After 200 ms the requests are still well inside their 500 ms limits. One thread per waiting
  // request would put the count about 20 above the start.
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(thread_count(), threads_before + 1);  // at most libcurl's resolver
  for (auto& result : results) EXPECT_TRUE(result.get());
  // The limits run side by side and take about 500 ms together; one after another, 20 of them
  // would need 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

// libcurl is handed only href(); its own URL API must read the same host and
// port from it as this parser did.
TEST(HttpClientUrl, LibcurlReadsTheSameHostAndPort) {
  // These are spellings on which two parsers may differ: a hexadecimal address, a shortened IPv6
  // one, capitals, a final dot, a non-ASCII name. The last literal is split because the "c" after
  // the escape would otherwise be read as one more hexadecimal digit.
  for (const char* text :
       {"http://127.0.0.1:8080/dorv.json", "http://127.0.0.2:8080/x", "http://[::1]:9000/",
        "https://127.0.0.1:8443/dorv.json", "http://localhost/", "HTTP://LOCALHOST:80/a",
        "http://0x7f.1:81/", "https://box.example./dorv.json", "http://[0:0::1]/",
        "https://b\xC3\xBC"
        "cher.example/"}) {
    const auto parsed = url(text);
    const Handle<CURLU*, curl_url_cleanup> handle(curl_url());
    ASSERT_EQ(curl_url_set(handle.get(), CURLUPART_URL, parsed.href().c_str(), 0), CURLUE_OK)
        << text;
    // curl_url_get allocates the text it returns, and the caller has to release it with curl_free,
    // which these handles do.
    Handle<char*, curl_free> host;
    Handle<char*, curl_free> port;
    ASSERT_EQ(curl_url_get(handle.get(), CURLUPART_HOST, host.out(), 0), CURLUE_OK);
    ASSERT_EQ(curl_url_get(handle.get(), CURLUPART_PORT, port.out(), CURLU_DEFAULT_PORT),
              CURLUE_OK);
    EXPECT_EQ(std::string(host.get()), parsed.hostname()) << text;
    EXPECT_EQ(std::string(port.get()), std::to_string(*parsed.port_or_default())) << text;
  }
}

}  // namespace
}  // namespace dorv::net

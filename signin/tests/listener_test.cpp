// The loopback listener through real sockets: what the flow receives and the
// exact bytes the browser gets back.

#include "signin/listener.hpp"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "base/runtime.hpp"

namespace dorv::signin {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// The tests compare whole responses byte for byte, so a change to the headers or style the
// listener sends has to be repeated here. There is no Content-Length: the body ends when the
// connection closes, which is why the tests read to the end of the stream.
const std::string page_start =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
    "Connection: close\r\n\r\n"
    "<!doctype html><meta charset=utf-8><title>Dorv</title><style>body{margin:0;display:grid;"
    "place-items:center;min-height:100vh;background:#0a0a0b;color:#d6d2c8;font:15px/1.5 "
    "ui-monospace,SFMono-Regular,Menlo,monospace}div{text-align:center;padding:2rem}b{display:"
    "block;color:#f1efe9;font-weight:500;font-size:17px;margin-bottom:.5rem}</style><div><b>";

const std::string signed_in_page =
    page_start + "Signed in</b>You can close this tab and go back to Dorv.</div>";
const std::string cancelled_page =
    page_start + "Cancelled</b>Nothing was signed in. You can close this tab.</div>";
const std::string no_answer_page =
    page_start +
    "That did not work</b>Dorv did not get an answer it could use. Try again from the app.</div>";

// Both ends of one connection, so that a test can check the parsed callback against the page shown
// for it.
struct Visit {
  Result<Callback> callback;
  std::string received;  // every byte the browser got before the close
};

// The listener runs on the runtime's workers while the test thread plays the browser with blocking
// sockets on its own io_context, so neither side holds up the other.
class ListenerTest : public ::testing::Test {
 protected:
  Runtime runtime{2};

  // Starts await_callback on a fresh loopback listener; gives its port and result.
  std::pair<unsigned short, std::future<Result<Callback>>> start(
      std::chrono::steady_clock::duration limit = 10s) {
    // This constructor opens, binds and listens at once, so a browser may connect as soon as start
    // returns, even if the coroutine has not run yet. Port 0 gives each test a free port.
    tcp::acceptor listener(runtime.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const unsigned short port = listener.local_endpoint().port();
    auto result = asio::co_spawn(runtime.executor(), await_callback(std::move(listener), limit),
                                 asio::use_future);
    // The future also carries any exception out of the coroutine: get() would rethrow it in the
    // test.
    return {port, std::move(result)};
  }

  // A browser that sends the pieces (with a pause between them), then reads
  // until the listener closes.
  Visit visit(const std::vector<std::string>& pieces, bool close_after_sending = false) {
    auto [port, result] = start();
    asio::io_context client_io;
    tcp::socket browser(client_io);
    browser.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // Without the pause TCP could deliver the pieces together, and the row about a split line
      // would no longer exercise two reads.
      if (i > 0) std::this_thread::sleep_for(50ms);
      asio::write(browser, asio::buffer(pieces[i]));
    }
    // Closes only the sending half: the listener sees the end of the input, yet the browser can
    // still receive the page.
    if (close_after_sending) browser.shutdown(tcp::socket::shutdown_send);
    std::string received;
    asio::error_code ec;
    // Reading to the close normally ends with an end-of-file error; taking it in ec keeps the call
    // from throwing.
    asio::read(browser, asio::dynamic_buffer(received), ec);
    return Visit{result.get(), std::move(received)};
  }

  // Tries a real connection: once the listener is closed, the loopback refuses it and ec is set.
  static bool accepts_connections(unsigned short port) {
    asio::io_context client_io;
    tcp::socket probe(client_io);
    asio::error_code ec;
    probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    return !ec;
  }
};

// Short forms for the tables, where a Callback is written as code, state, error in that order.
std::optional<std::string> some(std::string text) { return text; }
constexpr std::nullopt_t none = std::nullopt;

struct Case {
  const char* name;
  std::vector<std::string> pieces;
  Callback want;
  const std::string* page;
};

// The page depends on which parameters are present, not on their worth: an error gives the
// cancelled page even next to a code, a code alone gives the signed-in page even when empty, and
// neither gives the no-answer page. The state is not judged here, so a code without one still
// shows the signed-in page; code_from makes that check later.
TEST_F(ListenerTest, ReadsTheQueryAndAnswersThePage) {
  // A literal plus turns into a space before escapes are decoded, so "%2B1+2" yields "+1 2".
  // Broken escapes such as "%zz" or a final "%" stay as written, and a byte that is not valid
  // UTF-8 becomes U+FFFD, the bytes EF BF BD. Many rows stop after the first line end, since the
  // listener answers without waiting for the headers.
  const std::vector<Case> cases = {
      {"code and state",
       {"GET /?code=abc&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
       {some("abc"), some("s1"), none},
       &signed_in_page},
      {"error",
       {"GET /?error=denied&state=s1 HTTP/1.1\r\n\r\n"},
       {none, some("s1"), some("denied")},
       &cancelled_page},
      {"error next to a code",
       {"GET /?code=abc&error=server_error&state=s1 HTTP/1.1\r\n\r\n"},
       {some("abc"), some("s1"), some("server_error")},
       &cancelled_page},
      {"favicon", {"GET /favicon.ico HTTP/1.1\r\n\r\n"}, {none, none, none}, &no_answer_page},
      {"plus and percent",
       {"GET /?code=a+b%20c HTTP/1.1\r\n"},
       {some("a b c"), none, none},
       &signed_in_page},
      {"encoded plus",
       {"GET /?code=%2B1+2 HTTP/1.1\r\n"},
       {some("+1 2"), none, none},
       &signed_in_page},
      {"bad escape kept",
       {"GET /?code=%zz HTTP/1.1\r\n"},
       {some("%zz"), none, none},
       &signed_in_page},
      {"percent at the end",
       {"GET /?code=ab%&state=x%4 HTTP/1.1\r\n"},
       {some("ab%"), some("x%4"), none},
       &signed_in_page},
      {"two-byte character",
       {"GET /?code=%C3%A9 HTTP/1.1\r\n"},
       {some("\xC3\xA9"), none, none},
       &signed_in_page},
      {"invalid byte",
       {"GET /?code=%FF HTTP/1.1\r\n"},
       {some("\xEF\xBF\xBD"), none, none},
       &signed_in_page},
      {"raw invalid byte in the line",
       {"GET /?code=a\xFF HTTP/1.1\r\n"},
       {some("a\xEF\xBF\xBD"), none, none},
       &signed_in_page},
      {"names are case-sensitive",
       {"GET /?Code=abc&STATE=s1 HTTP/1.1\r\n"},
       {none, none, none},
       &no_answer_page},
      {"piece without equals",
       {"GET /?code&state=s1 HTTP/1.1\r\n"},
       {none, some("s1"), none},
       &no_answer_page},
      {"empty code",
       {"GET /?code=&state=s1 HTTP/1.1\r\n"},
       {some(""), some("s1"), none},
       &signed_in_page},
      {"first match wins",
       {"GET /?code=1&code=2 HTTP/1.1\r\n"},
       {some("1"), none, none},
       &signed_in_page},
      {"path before the query",
       {"GET /cb?code=abc&state=s1 HTTP/1.1\r\n"},
       {some("abc"), some("s1"), none},
       &signed_in_page},
      {"line split over two reads",
       {"GET /?code=ab", "c&state=s1 HTTP/1.1\r\n\r\n"},
       {some("abc"), some("s1"), none},
       &signed_in_page},
      {"only the first line counts",
       {"GET / HTTP/1.1\r\nReferer: /?code=abc\r\n\r\n"},
       {none, none, none},
       &no_answer_page},
      {"tabs and runs of spaces",
       {"GET \t  /?state=s1\tHTTP/1.1\r\n"},
       {none, some("s1"), none},
       &no_answer_page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own listener, because one listener serves a single connection.
    const Visit v = visit(c.pieces);
    ASSERT_TRUE(v.callback.has_value()) << v.callback.error();
    EXPECT_EQ(*v.callback, c.want);
    EXPECT_EQ(v.received, *c.page);
  }
}

TEST_F(ListenerTest, ARequestEndedByTheBrowserIsReadAsItStands) {
  // With no line end in the request, only the half-close tells the listener that nothing more will
  // come.
  const Visit line_without_end = visit({"GET /?code=x&state=y HTTP/1.1"}, true);
  ASSERT_TRUE(line_without_end.callback.has_value());
  EXPECT_EQ(*line_without_end.callback, (Callback{some("x"), some("y"), none}));
  EXPECT_EQ(line_without_end.received, signed_in_page);

  // A connection that ends without a byte still counts as the visit: the result is a Callback with
  // nothing set, not a failure.
  const Visit empty = visit({}, true);
  ASSERT_TRUE(empty.callback.has_value());
  EXPECT_EQ(*empty.callback, (Callback{}));
  EXPECT_EQ(empty.received, no_answer_page);
}

TEST_F(ListenerTest, ReadingStopsAfterTheLimitWithoutALineEnd) {
  // That makes 20011 bytes with neither a line end nor a half-close, so only the size limit can
  // end the reading.
  const std::string endless = "GET /?code=" + std::string(20000, 'x');
  const Visit v = visit({endless});
  ASSERT_TRUE(v.callback.has_value()) << v.callback.error();
  ASSERT_TRUE(v.callback->code.has_value());
  // Adding back the 11 bytes before the value gives the number of request bytes that were used.
  const std::size_t read = v.callback->code->size() + std::string("GET /?code=").size();
  // The total may lie between 8192 and 9215, which leaves room for a last read of up to 1024 bytes
  // beyond 8191. The code is then 8181 to 9204 characters long.
  EXPECT_GT(read, 8191u);
  EXPECT_LE(read, 8191u + 1024u);
  EXPECT_EQ(v.callback->code->find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(v.received, signed_in_page);
}

TEST_F(ListenerTest, OnlyOneConnectionIsServedAndTheListenerCloses) {
  auto [port, result] = start();
  asio::io_context client_io;
  tcp::socket browser(client_io);
  browser.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::write(browser, asio::buffer(std::string("GET /?code=a HTTP/1.1\r\n\r\n")));
  std::string received;
  asio::error_code ec;
  asio::read(browser, asio::dynamic_buffer(received), ec);
  ASSERT_TRUE(result.get().has_value());
  EXPECT_EQ(received, signed_in_page);
  // Probed only after the result is in, when await_callback has finished with the listener it was
  // given.
  EXPECT_FALSE(accepts_connections(port));
}

TEST_F(ListenerTest, ASilentBrowserIsCutOffByTheTimeLimit) {
  // The browser connects but sends nothing, so this shows that the limit covers reading the
  // request as well as waiting for a connection.
  auto [port, result] = start(300ms);
  asio::io_context client_io;
  tcp::socket browser(client_io);
  browser.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  std::string received;
  asio::error_code ec;
  asio::read(browser, asio::dynamic_buffer(received), ec);  // ends when the listener closes
  // No page is written on a timeout; the browser just sees the connection end.
  EXPECT_TRUE(received.empty());
  const auto callback = result.get();
  ASSERT_FALSE(callback.has_value());
  EXPECT_EQ(callback.error(), "Timed out waiting for the browser. Nothing was signed in.");
  EXPECT_FALSE(accepts_connections(port));
}

TEST_F(ListenerTest, NoVisitAtAllTimesOut) {
  // Here the limit has to end a wait for a connection that never comes, with the same message as
  // for a silent browser.
  auto [port, result] = start(100ms);
  const auto callback = result.get();
  ASSERT_FALSE(callback.has_value());
  EXPECT_EQ(callback.error(), "Timed out waiting for the browser. Nothing was signed in.");
  EXPECT_FALSE(accepts_connections(port));
}

TEST(QueryOf, TakesTheTextAfterTheFirstQuestionMarkOfTheTarget) {
  // Only the first question mark splits, so later ones belong to the query. An empty query, as in
  // "/cb?", differs from no query at all, which is nullopt.
  EXPECT_EQ(query_of("GET /?a=1?b HTTP/1.1"), "a=1?b");
  EXPECT_EQ(query_of("GET /cb? HTTP/1.1"), "");
  // The target is the second word of the line, with leading, trailing and repeated spaces skipped;
  // a line of one word has no target.
  EXPECT_EQ(query_of("  GET   /x?q  "), "q");
  EXPECT_EQ(query_of("GET /cb HTTP/1.1"), std::nullopt);
  EXPECT_EQ(query_of("GET"), std::nullopt);
  EXPECT_EQ(query_of(""), std::nullopt);
}

TEST(Param, FindsTheFirstExactNameAndDecodesItsValue) {
  EXPECT_EQ(param("a=1&b=2", "b"), "2");
  // Pieces are split at "&" and then at their first "=", so the value keeps its own "=" and an
  // empty piece is passed over.
  EXPECT_EQ(param("a=1&&b=x=y", "b"), "x=y");
  EXPECT_EQ(param("=v&b=2", ""), "v");
  EXPECT_EQ(param("", "a"), std::nullopt);
  // A name without "=" counts as absent, not as an empty value.
  EXPECT_EQ(param("a", "a"), std::nullopt);
  EXPECT_EQ(param("%61=1", "a"), std::nullopt);  // names are not decoded
  // The escapes E2 82 AC decode to the euro sign, with lower-case digits accepted. The lone C3
  // begins a two-byte character that never ends, so it becomes U+FFFD.
  EXPECT_EQ(param("a=%e2%82%ac%C3", "a"), "\xE2\x82\xAC\xEF\xBF\xBD");
  EXPECT_EQ(param("a=%2", "a"), "%2");
}

}  // namespace
}  // namespace dorv::signin

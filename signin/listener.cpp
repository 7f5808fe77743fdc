#include "signin/listener.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/utf8.hpp"
#include "net/url_text.hpp"

namespace dorv::signin {
namespace {

using asio::ip::tcp;

// One read takes at most this many bytes.
constexpr std::size_t read_chunk = 1024;
// Reading stops once the buffer holds more than this, line end or not.
constexpr std::size_t request_limit = 8191;
// Unread request bytes discarded before closing, so that the close does not
// reset the connection under the browser while it reads the page.
constexpr std::size_t drain_limit = std::size_t{64} * 1024;

constexpr std::string_view page_head =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<!doctype html><meta charset=utf-8><title>Dorv</title><style>body{margin:0;display:grid;"
    "place-items:center;min-height:100vh;background:#0a0a0b;color:#d6d2c8;font:15px/1.5 "
    "ui-monospace,SFMono-Regular,Menlo,monospace}div{text-align:center;padding:2rem}b{display:"
    "block;color:#f1efe9;font-weight:500;font-size:17px;margin-bottom:.5rem}</style><div><b>";

std::string answer_page(const Callback& callback) {
  std::string_view title;
  std::string_view detail;
  if (callback.error) {
    title = "Cancelled";
    detail = "Nothing was signed in. You can close this tab.";
  } else if (callback.code) {
    title = "Signed in";
    detail = "You can close this tab and go back to Dorv.";
  } else {
    title = "That did not work";
    detail = "Dorv did not get an answer it could use. Try again from the app.";
  }
  std::string page;
  page.reserve(page_head.size() + title.size() + detail.size() + 16);
  page.append(page_head).append(title).append("</b>").append(detail).append("</div>");
  return page;
}

// The text before the first LF, without a CR just before it.
std::string_view request_line_of(std::string_view text) {
  const auto lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  std::string_view line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// "+" becomes a space first, then "%XX" becomes its byte; any other "%" stays.
std::string decode_value(std::string_view value) {
  std::string plus_decoded(value);
  std::ranges::replace(plus_decoded, '+', ' ');
  return utf8_lossy(net::percent_decode(plus_decoded));
}

// Throws away request bytes that have already arrived, without waiting.
void drain(tcp::socket& connection) {
  asio::error_code ec;
  connection.non_blocking(true, ec);
  if (ec) return;
  std::array<char, read_chunk> scratch{};
  std::size_t drained = 0;
  while (drained < drain_limit) {
    const std::size_t n = connection.read_some(asio::buffer(scratch), ec);
    if (ec || n == 0) return;
    drained += n;
  }
}

asio::awaitable<Result<Callback>> answer_within(tcp::acceptor listener,
                                                std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto outcome = co_await (answer_one(listener) || timer.async_wait(asio::use_awaitable));
  asio::error_code ignored;
  listener.close(ignored);
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return fail(std::string(timed_out_text));
}

}  // namespace

asio::awaitable<Result<Callback>> await_callback(tcp::acceptor listener,
                                                 std::chrono::steady_clock::duration limit) {
  // The wait, its timer and the closing all run on one strand, so a time-out
  // never races an operation on the same socket.
  auto strand = asio::make_strand(listener.get_executor());
  co_return co_await asio::co_spawn(strand, answer_within(std::move(listener), limit),
                                    asio::use_awaitable);
}

// Callers await it while they own the acceptor, so the reference outlives it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
asio::awaitable<Result<Callback>> answer_one(tcp::acceptor& listener) {
  asio::error_code ec;
  tcp::socket connection =
      co_await listener.async_accept(asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    listener.close(ec);
    co_return fail("the sign-in listener failed: " + ec.message());
  }

  std::string buffer;
  std::array<char, read_chunk> chunk{};
  for (;;) {
    const std::size_t n = co_await connection.async_read_some(
        asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) break;  // the browser closed its side
    if (ec) {
      listener.close(ec);
      co_return fail("the browser disconnected: " + ec.message());
    }
    if (n == 0) break;
    buffer.append(chunk.data(), n);
    if (buffer.find("\r\n") != std::string::npos || buffer.size() > request_limit) break;
  }

  const std::string text = utf8_lossy(buffer);
  const std::string_view query = query_of(request_line_of(text)).value_or(std::string_view{});
  Callback callback{param(query, "code"), param(query, "state"), param(query, "error")};

  const std::string page = answer_page(callback);
  co_await asio::async_write(connection, asio::buffer(page),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) {
    connection.shutdown(tcp::socket::shutdown_send, ec);
    drain(connection);
  }
  connection.close(ec);
  listener.close(ec);
  co_return callback;
}

std::optional<std::string_view> query_of(std::string_view request_line) {
  const auto pieces = split_white_space(request_line);
  if (pieces.size() < 2) return std::nullopt;
  const std::string_view target = pieces[1];
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  return target.substr(mark + 1);
}

std::optional<std::string> param(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    const auto end = query.find('&', start);
    const std::string_view piece =
        query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const auto equals = piece.find('=');
    if (equals != std::string_view::npos && piece.substr(0, equals) == name) {
      return decode_value(piece.substr(equals + 1));
    }
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace dorv::signin

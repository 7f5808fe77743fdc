#pragma once

// The loopback callback listener: takes the one request the browser makes
// when the workspace sends it back to this computer, answers it with a small
// page and hands over what its query carried. Not a general HTTP server: one
// connection, one request line, one answer, then everything is closed.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/result.hpp"

namespace dorv::signin {

// How long the browser has to come back, from the start of the wait to the
// written answer.
inline constexpr std::chrono::seconds browser_time_limit{300};

inline constexpr std::string_view timed_out_text =
    "Timed out waiting for the browser. Nothing was signed in.";

// What the browser's request carried; a present value may be empty.
struct Callback {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  friend bool operator==(const Callback&, const Callback&) = default;
};

// answer_one under a time limit. Ownership of the listener passes here; it is
// closed on every path. When the limit runs out, the listener and any open
// connection are closed without an answer.
[[nodiscard]] asio::awaitable<Result<Callback>> await_callback(
    asio::ip::tcp::acceptor listener,
    std::chrono::steady_clock::duration limit = browser_time_limit);

// Accepts one connection, reads its request line, answers the page chosen by
// what the query carried, and closes the connection and the listener.
[[nodiscard]] asio::awaitable<Result<Callback>> answer_one(asio::ip::tcp::acceptor& listener);

// The query of a request line ("GET /cb?code=1 HTTP/1.1" → "code=1"): the text
// after the first "?" of the second white-space-separated piece.
[[nodiscard]] std::optional<std::string_view> query_of(std::string_view request_line);

// The decoded value of the first "name=value" piece of the query whose name
// matches exactly; absent when none does.
[[nodiscard]] std::optional<std::string> param(std::string_view query, std::string_view name);

}  // namespace dorv::signin

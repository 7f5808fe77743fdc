#pragma once

// A small HTTP client on libcurl, asynchronous on the shared runtime: libcurl's
// multi interface is driven by Asio socket waits and a timer, so a request
// that waits for a silent server holds no thread.
//
// Fixed settings: the user agent "dorv-desktop/{version}", no automatic
// redirects, only http and https, TLS 1.2 or later verified against the
// system's trust store. A bearer token is sent as a header that never reaches
// any output, error text or log. The client is handed a parsed Url and gives
// libcurl only its href, so both agree on the host.
//
// Proxies from the environment (http_proxy, https_proxy, all_proxy, no_proxy)
// are used, except for loopback addresses and for plain-HTTP requests that
// carry a token, which would otherwise cross the proxy in the clear; HTTPS
// through a proxy is a tunnel to the server, and the proxy's own answer to
// the tunnel request is never taken for the server's.
//
// Every body is read under a size limit; a response whose body cannot be read
// in full (cut off, too large) is a failure of its own kind, never a short body.

#include <chrono>
#include <cstdint>
#include <functional>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "net/url.hpp"

namespace dorv::net {

// The largest body any request reads unless it asks for less.
inline constexpr std::size_t default_max_body_bytes = 32 * 1024 * 1024;

// Watches a successful (2xx) response's body as it arrives, on the client's
// own thread: `started` once its head is complete, with its Content-Length
// when it has one, then `part` for every part received. `part` returning
// false stops the transfer, which then fails. `received` is then given the
// body kept so far, valid only during the call. Each is optional.
struct BodyWatcher {
  std::function<void(std::optional<std::uint64_t> content_length)> started = nullptr;
  std::function<bool(std::size_t part_length)> part = nullptr;
  std::function<void(std::string_view body_so_far)> received = nullptr;
};

struct HttpRequest {
  std::string method = "GET";
  Url url;
  // Extra header lines, "Name: value".
  std::vector<std::string> headers;
  std::optional<std::string> body;
  // A limit for the whole request; none by default (the caller bounds it).
  std::optional<std::chrono::milliseconds> time_limit;
  // The request fails (timed_out) when no byte arrives for this long.
  std::optional<std::chrono::seconds> stall_limit;
  // Sent as "Authorization: Bearer …"; wiped from memory with the request.
  std::optional<Secret> bearer_token;
  // A body longer than this fails the request (body_unreadable).
  std::size_t max_body_bytes = default_max_body_bytes;
  // When true, a response outside 200–299 ends at the end of its headers and
  // its body is left unread (a redirect, an error page).
  bool skip_body_unless_success = false;
  // Sent in place of the application's own user agent.
  std::optional<std::string> user_agent;
  std::optional<BodyWatcher> watch_body;
};

struct HttpResponse {
  long status = 0;
  // The raw value of the first Location header, blanks around it removed.
  std::optional<std::string> location;
  std::string body;
};

// Why no response was obtained.
enum class TransportFailureKind {
  timed_out,          // the request's own time limit passed
  could_not_connect,  // the host name did not resolve, or the connection failed
  other,              // TLS, an unsupported scheme, a broken response, …
  body_unreadable,    // a response began, but its body was cut off or too large
};

struct TransportFailure {
  TransportFailureKind kind;
  std::string detail;  // libcurl's description, for diagnostics
  long status = 0;     // body_unreadable: the status of that response
  // Ended by the request's stall limit (before or during the body).
  bool stalled = false;
};

using HttpResult = std::expected<HttpResponse, TransportFailure>;

struct ClientOptions {
  // A certificate authority trusted in place of the system's store. Tests
  // only: the application never sets it.
  std::optional<std::filesystem::path> test_ca_file;
  // libcurl's "HOST:PORT:ADDRESS" entries, so that a test can name a host
  // that is not this computer's and still reach a loopback server. Tests only.
  std::vector<std::string> test_resolve;
};

namespace detail {
class CurlMulti;
}

class HttpClient {
 public:
  // Fails with a description when libcurl cannot be set up.
  [[nodiscard]] static Result<HttpClient> create(const asio::any_io_executor& executor,
                                                 ClientOptions options = {});

  // Runs one request. Cancelling the awaiting operation (for instance by a
  // time limit around it) drops the request and its connection at once.
  asio::awaitable<HttpResult> send(HttpRequest request);

 private:
  explicit HttpClient(std::shared_ptr<detail::CurlMulti> multi) : multi_(std::move(multi)) {}
  std::shared_ptr<detail::CurlMulti> multi_;
};

}  // namespace dorv::net

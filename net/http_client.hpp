#pragma once

// A small HTTP client on libcurl, asynchronous on the shared runtime: libcurl's
// multi interface is driven by Asio socket waits and a timer, so a request
// that waits for a silent server holds no thread.
//
// Fixed settings: the user agent "dorv-desktop/{version}", no automatic
// redirects, only http and https, TLS verified against the system's trust
// store. A bearer token is sent as a header that never reaches any output,
// error text or log. The client is handed a parsed Url and gives libcurl only
// its href, so both agree on the host.

#include <chrono>
#include <cstdint>
#include <functional>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "net/url.hpp"

namespace dorv::net {

// Watches a successful (2xx) response's body as it arrives, on the client's
// own thread: `started` once its head is complete, with its Content-Length
// when it has one, then `part` for every part received. `part` returning
// false stops the transfer, which then fails.
struct BodyWatcher {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<bool(std::size_t part_length)> part;
};

struct HttpRequest {
  std::string method = "GET";
  Url url;
  // Extra header lines, "Name: value".
  std::vector<std::string> headers;
  std::optional<std::string> body;
  // A limit for the whole request; none by default (the caller bounds it).
  std::optional<std::chrono::milliseconds> time_limit;
  // Sent as "Authorization: Bearer …"; wiped from memory after the request.
  std::optional<std::string> bearer_token;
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
};

struct TransportFailure {
  TransportFailureKind kind;
  std::string detail;  // libcurl's description, for diagnostics
};

using HttpResult = std::expected<HttpResponse, TransportFailure>;

struct ClientOptions {
  // A certificate authority trusted in place of the system's store. Tests
  // only: the application never sets it.
  std::optional<std::filesystem::path> test_ca_file;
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

/*
 * Runs one browser sign-in as a single coroutine: it binds a loopback port, makes the verifier and
 * state, sends the browser to the workspace, waits for the callback, trades the code for a token
 * and checks the chart address before returning both. The order matters: the port must be bound
 * before the authorisation address is built, because that address carries it, and the state is
 * checked before the code is spent. The first step to fail ends the attempt with its message. The
 * browser sees only the challenge; the verifier itself is sent in the exchange body.
 */
#include "signin/sign_in.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include "net/http_client.hpp"
#include "net/url.hpp"
#include "signin/browser.hpp"
#include "signin/device.hpp"
#include "net/origin.hpp"
#include "signin/proof.hpp"
#include "signin/protocol.hpp"

namespace dorv::signin {
namespace {

using asio::ip::tcp;

// Random bytes behind each value of an attempt.
constexpr std::size_t verifier_bytes = 32;
constexpr std::size_t state_bytes = 16;
constexpr std::size_t instance_id_bytes = 8;

constexpr std::string_view hosted_kind = "hosted";

// A Granted answer is three short texts; anything near this size is not one.
constexpr std::size_t max_granted_bytes = std::size_t{64} * 1024;

// Trailing slashes go, but never the "//" of the scheme: "https:///" is an
// address without a host, not one without a scheme.
std::string without_trailing_slashes(std::string text) {
  std::size_t keep = 0;
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (text.starts_with(scheme)) keep = scheme.size();
  }
  while (text.size() > keep && text.back() == '/') text.pop_back();
  return text;
}

// A TCP listener on an operating-system-chosen port of the IPv4 loopback.
Result<tcp::acceptor> open_listener(const asio::any_io_executor& executor) {
  const auto failure = [](const asio::error_code& ec) {
    return fail("could not open a local port for the sign-in: " + ec.message());
  };
  tcp::acceptor listener(executor);
  asio::error_code ec;
  // Port 0 lets the system choose, so the real number exists only after bind; sign_in reads it
  // back through local_endpoint.
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  listener.open(loopback.protocol(), ec);
  if (ec) return failure(ec);
  listener.bind(loopback, ec);
  if (ec) return failure(ec);
  listener.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return failure(ec);
  return listener;
}

}  // namespace

asio::awaitable<Result<SignedIn>> sign_in(std::string base_url, SignInLimits limits) {
  const std::string base = without_trailing_slashes(std::move(base_url));
  // A bad address ends the attempt here, before a port or a browser is opened. The value also
  // names the workspace in later failure messages.
  const auto host = net::url_origin(base);
  if (!host) co_return fail(host.error());

  const auto executor = co_await asio::this_coro::executor;
  auto listener = open_listener(executor);
  if (!listener) co_return fail(std::move(listener.error()));
  asio::error_code ec;
  const auto local = listener->local_endpoint(ec);
  if (ec) co_return fail("could not read the local port: " + ec.message());

  const auto verifier = random_hex(verifier_bytes);
  if (!verifier) co_return fail(verifier.error());
  const std::string challenge = challenge_for(*verifier);
  const auto state = random_hex(state_bytes);
  if (!state) co_return fail(state.error());
  const std::string device = device_name();

  const std::string authorize =
      authorize_address(base, callback_address(local.port()), challenge, *state, device);
  if (auto opened = open_in_browser(authorize); !opened) co_return fail(opened.error());

  // The listener is moved away here, so its port had to be read earlier.
  const auto callback = co_await await_callback(std::move(*listener), limits.browser);
  if (!callback) co_return fail(callback.error());
  const auto code = code_from(*callback, *state);
  if (!code) co_return fail(code.error());

  auto client = net::HttpClient::create(executor);
  if (!client) co_return fail(client.error());
  const auto reach_failure = [&](std::string_view detail) {
    return fail("could not reach " + *host + ": " + std::string(detail));
  };
  auto exchange_url = net::parse_url(exchange_address(base));
  if (!exchange_url) co_return reach_failure(exchange_url.error());

  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(*exchange_url);
  request.headers = {"Content-Type: application/json"};
  request.body = exchange_body(*code, *verifier);
  // The refusal message needs only the status, so the body of an error answer has no use here.
  request.skip_body_unless_success = true;
  request.max_body_bytes = max_granted_bytes;
  request.time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(limits.exchange);
  const auto response = co_await client->send(std::move(request));
  const auto refused = [&](long status) {
    return fail(*host + " refused the sign-in (" + std::to_string(status) +
                "). The code may have expired; try again.");
  };
  // Must precede the general transport failure below, because here a status is known: a 403 with a
  // broken body is still a refusal, while a 200 cut short is an unreadable answer.
  if (!response && response.error().kind == net::TransportFailureKind::body_unreadable) {
    // An answer began but could not be read whole: cut off, or far too long.
    const long status = response.error().status;
    if (status < 200 || status > 299) co_return refused(status);
    co_return fail(std::string(unreadable_answer));
  }
  if (!response) co_return reach_failure(response.error().detail);
  if (response->status < 200 || response->status > 299) co_return refused(response->status);

  auto granted = read_granted(response->body);
  if (!granted) co_return fail(granted.error());
  // The token is meant for this address, so the address has to pass before the two are handed out
  // together.
  if (auto allowed = net::check_destination(granted->url); !allowed)
    co_return fail(allowed.error());

  // Eight random bytes give a 16-digit id, drawn anew on each sign-in rather than derived from the
  // workspace.
  const auto id = random_hex(instance_id_bytes);
  if (!id) co_return fail(id.error());
  store::Instance instance{*id, std::move(granted->workspace), std::move(granted->url),
                           std::string(hosted_kind), true};
  co_return SignedIn{std::move(instance), std::move(granted->token)};
}

}  // namespace dorv::signin

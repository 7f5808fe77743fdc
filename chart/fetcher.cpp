#include "chart/fetcher.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "chart/chart_body.hpp"
#include "net/origin.hpp"

namespace dorv::chart {
namespace {

// The whole read: address parsing, every request and redirect, the body and
// the contract check.
constexpr std::chrono::seconds read_time_limit{15};
constexpr int max_redirects = 10;
constexpr std::array<long, 5> followed_statuses = {301, 302, 303, 307, 308};
constexpr std::string_view hosted_kind = "hosted";

constexpr const char* not_https =
    "This workspace's chart address is not https, so Dorv will not send its token there. "
    "Sign out, then sign in again.";

constexpr const char* not_json = "The chart could not be read; the response was not JSON.";

std::string not_a_chart(long status) {
  return "The instance answered with " + std::to_string(status) +
         ", not a chart. Check the path points at dorv.json.";
}

// Whether an address shares scheme, host and port with a stored one. A stored
// address that does not parse shares nothing.
bool same_origin(const net::Url& first, std::string_view b) {
  const auto second = net::parse_url(b);
  if (!second || !first.has_host() || !second->has_host()) return false;
  return first.scheme() == second->scheme() && first.hostname() == second->hostname() &&
         first.port_or_default() == second->port_or_default();
}

// A Location value is followed only when it is visible ASCII and tabs.
bool is_followable_text(std::string_view location) {
  return std::ranges::all_of(location, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

// The address a response redirects to, when it is a redirect Dorv follows.
std::optional<net::Url> redirect_target(const net::HttpResponse& response,
                                        const net::Url& current) {
  if (!response.location || !is_followable_text(*response.location)) return std::nullopt;
  auto target = net::parse_url(*response.location, &current);
  if (!target) return std::nullopt;
  if (std::find(followed_statuses.begin(), followed_statuses.end(), response.status) ==
      followed_statuses.end()) {
    return std::nullopt;
  }
  return std::move(*target);
}

// A served body that parsed may start with a byte order mark, which the JSON
// reader skips; the page is given the JSON text without it.
std::string without_byte_order_mark(std::string body) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (body.starts_with(bom)) body.erase(0, bom.size());
  return body;
}

}  // namespace

std::string host_of(const net::Url& url) {
  return url.hostname().empty() ? "the instance" : url.hostname();
}

std::string host_of(std::string_view address) {
  auto url = net::parse_url(address);
  return url ? host_of(*url) : "the instance";
}

std::string explain(const net::TransportFailure& failure, const net::Url& address) {
  const auto host = host_of(address);
  switch (failure.kind) {
    case net::TransportFailureKind::timed_out: return host + " did not answer in time.";
    case net::TransportFailureKind::could_not_connect:
      return host +
             " did not answer. Check it is running, and that Tailscale is connected if it is on "
             "a tailnet.";
    case net::TransportFailureKind::other:
    case net::TransportFailureKind::body_unreadable: break;
  }
  return host + " could not be reached.";
}

bool same_host_redirect(const net::Url& from, const net::Url& to) {
  if (from.hostname() != to.hostname()) return false;
  if (from.scheme() == to.scheme()) return from.port_or_default() == to.port_or_default();
  return from.scheme() == "http" && to.scheme() == "https";
}

namespace {

Result<net::Url> parse_chart_address(std::string_view url) {
  auto parsed = net::parse_url(url);
  if (!parsed) return fail(std::string(url) + " is not an address Dorv can read.");
  return std::move(*parsed);
}

}  // namespace

// Callers await the request loop while they own the client.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
asio::awaitable<Result<JsonText>> read_chart(net::HttpClient& client, std::string url,
                                             std::optional<Secret> token) {
  auto parsed = parse_chart_address(url);
  if (!parsed) co_return fail(std::move(parsed.error()));
  co_return co_await read_chart(client, std::move(*parsed), std::move(token));
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
asio::awaitable<Result<JsonText>> read_chart(net::HttpClient& client, net::Url current,
                                             std::optional<Secret> token) {
  for (int redirects = 0;; ++redirects) {
    net::HttpRequest request;
    request.url = current;
    request.headers = {"Accept: application/json"};
    if (token) request.bearer_token = token->copy();
    request.skip_body_unless_success = true;
    auto response = co_await client.send(std::move(request));
    if (!response && response.error().kind == net::TransportFailureKind::body_unreadable) {
      const long status = response.error().status;
      if (status >= 200 && status <= 299) co_return fail(not_json);
      co_return fail(not_a_chart(status));
    }
    if (!response) co_return fail(explain(response.error(), current));

    auto target = redirect_target(*response, current);
    if (target && redirects < max_redirects && (!token || same_host_redirect(current, *target))) {
      current = std::move(*target);
      continue;
    }

    if (response->status < 200 || response->status > 299) {
      co_return fail(not_a_chart(response->status));
    }
    if (auto accepted = check_chart_body(response->body); !accepted) {
      co_return fail(std::move(accepted.error()));
    }
    co_return JsonText{without_byte_order_mark(std::move(response->body))};
  }
}

asio::awaitable<Result<JsonText>> fetch_chart(asio::any_io_executor executor, ChartSources sources,
                                              std::string url, std::string instance_id) {
  using namespace asio::experimental::awaitable_operators;

  const auto store = sources.read_store();
  const store::Instance* instance = nullptr;
  for (const auto& candidate : store.instances) {
    if (candidate.id == instance_id) {
      instance = &candidate;
      break;
    }
  }
  // A hosted token goes only to https or this computer: checked before the
  // keychain is opened or anything is sent.
  if (instance != nullptr && instance->kind == hosted_kind && !net::check_destination(url)) {
    co_return fail(not_https);
  }
  auto address = parse_chart_address(url);
  if (!address) co_return fail(std::move(address.error()));
  const std::string host = host_of(*address);
  // The token goes only where its instance lives: an address of another
  // origin is read without it, whoever asks.
  std::optional<Secret> token;
  if (instance != nullptr && same_origin(*address, instance->url)) {
    token = sources.vault.read_token(instance_id);
  }

  auto client = net::HttpClient::create(executor, sources.client_options);
  if (!client) co_return fail(std::move(client.error()));

  asio::steady_timer limit(executor, read_time_limit);
  auto outcome = co_await (read_chart(*client, std::move(*address), std::move(token)) ||
                           limit.async_wait(asio::use_awaitable));
  if (outcome.index() == 1) co_return fail(host + " did not answer in time.");
  co_return std::move(std::get<0>(outcome));
}

}  // namespace dorv::chart

#pragma once

// Reading an instance's chart: the store lookup, the hosted-instance origin
// check before any keychain or network access, the token (only for an address
// of the same origin as the instance's stored one), one 15-second limit
// over the whole read, redirects followed by Dorv's own rules, and the status,
// JSON and contract checks. The chart is answered as the bytes the instance
// served, so it reaches the page unchanged.

#include <functional>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/secret.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"
#include "store/store.hpp"
#include "store/vault.hpp"

namespace dorv::chart {

// What a chart read takes from the rest of the application.
struct ChartSources {
  std::function<store::Store()> read_store;
  store::TokenVault& vault;
  // Tests only: the application always uses the default client settings.
  net::ClientOptions client_options{};
};

// The `fetch_chart` command. Fails with one sentence for the user.
asio::awaitable<Result<JsonText>> fetch_chart(asio::any_io_executor executor, ChartSources sources,
                                              std::string url, std::string instance_id);

// The request loop: parses `url`, requests it, follows redirects, checks the
// status, the body and the contract. Not time-limited by itself.
asio::awaitable<Result<JsonText>> read_chart(net::HttpClient& client, std::string url,
                                             std::optional<Secret> token);
// The same loop on an address already parsed.
asio::awaitable<Result<JsonText>> read_chart(net::HttpClient& client, net::Url current,
                                             std::optional<Secret> token);

// The sentence for a request that got no response, naming the host of `address`.
[[nodiscard]] std::string explain(const net::TransportFailure& failure, const net::Url& address);

// The host of an absolute address as the URL parser gives it (never the
// port), or "the instance" when it does not parse or has no host.
[[nodiscard]] std::string host_of(std::string_view address);
[[nodiscard]] std::string host_of(const net::Url& url);

// Whether a redirect from `from` to `to` may carry the token: the same host
// and port, or http to https on the same host.
[[nodiscard]] bool same_host_redirect(const net::Url& from, const net::Url& to);

}  // namespace dorv::chart

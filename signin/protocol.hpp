#pragma once

// The hosted workspace's sign-in protocol: the authorisation address opened in
// the browser, the judgement of what the browser brought back, and the
// workspace's answer to the token exchange.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "signin/listener.hpp"

namespace dorv::signin {

// The `error` value meaning that the user declined.
inline constexpr std::string_view declined_error = "denied";

// Every byte other than ASCII letters, digits, "-", ".", "_" and "~" as "%XX".
[[nodiscard]] std::string percent_encode(std::string_view value);

// "http://127.0.0.1:{port}"
[[nodiscard]] std::string callback_address(unsigned short port);

// base + "/apps/authorize?callback=…&challenge=…&state=…&device=…"
[[nodiscard]] std::string authorize_address(std::string_view base, std::string_view callback,
                                            std::string_view challenge, std::string_view state,
                                            std::string_view device);

// base + "/apps/exchange"
[[nodiscard]] std::string exchange_address(std::string_view base);

// The exchange request's body: {"code":…,"verifier":…}.
[[nodiscard]] std::string exchange_body(std::string_view code, std::string_view verifier);

// The code to exchange, once the callback has passed the checks (state, then
// error, then code); otherwise the sentence that ends the sign-in.
[[nodiscard]] Result<std::string> code_from(const Callback& callback,
                                            std::string_view expected_state);

inline constexpr std::string_view unreadable_answer = "The workspace's answer could not be read.";

// The workspace's answer to a successful exchange.
struct Granted {
  std::string token;
  std::string url;        // the chart address
  std::string workspace;  // the workspace's name
};

// Three required strings, no member twice, others ignored; anything else is
// "The workspace's answer could not be read."
[[nodiscard]] Result<Granted> read_granted(std::string_view body);

}  // namespace dorv::signin

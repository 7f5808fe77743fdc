#pragma once

// Browser sign-in to a hosted workspace: open the workspace's authorisation
// page with a proof key, wait for the browser to come back to a loopback
// listener, exchange the code for a token, and check where the token may go.
// The secrets of an attempt (verifier, state, code) live only inside the call
// and never reach any output.

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "signin/listener.hpp"
#include "store/store.hpp"

namespace dorv::signin {

// The token exchange, from sending until the body has been read.
inline constexpr std::chrono::seconds exchange_time_limit{20};

struct SignInLimits {
  std::chrono::steady_clock::duration browser = browser_time_limit;
  std::chrono::steady_clock::duration exchange = exchange_time_limit;
};

// A hosted instance ready to be saved, and the token that goes with it.
struct SignedIn {
  store::Instance instance;
  std::string token;
};

// Every step up to the save; the first failure ends the attempt with its
// sentence, and nothing has been stored.
[[nodiscard]] asio::awaitable<Result<SignedIn>> sign_in(std::string base_url,
                                                        SignInLimits limits = {});

}  // namespace dorv::signin

#pragma once

// The desktop portal's Background interface, which a sandboxed program asks
// to run in the background and to start at login
// (org.freedesktop.portal.Background.RequestBackground). One file per
// platform implements it (background_portal_linux.cpp).

#include <string>
#include <vector>

#include "base/result.hpp"

namespace dorv::app {

struct BackgroundRequest {
  // Why, as the portal may show it to the user.
  std::string reason;
  bool autostart = false;
  // What the portal's entry runs at login, the program's name first.
  std::vector<std::string> commandline;
};

// Asks the portal on the session bus and waits for its answer (the portal may
// ask the user first): whether it will start the program at login. A refusal
// by the user is an answer, not a failure.
[[nodiscard]] Result<bool> request_background(const BackgroundRequest& request);

}  // namespace dorv::app

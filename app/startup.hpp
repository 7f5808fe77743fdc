#pragma once

// The start-up routine: runs once on the main thread, after the main window
// exists and before the event loop delivers events. Its steps run in order
// and the first failure ends start-up; the process then reports it and exits
// with exit_status_run_failure.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "base/result.hpp"

namespace dorv::app {

inline constexpr int exit_status_run_failure = 101;

struct StartupStep {
  std::string_view name;
  std::function<Result<void>(App&)> run;
};

// The application's steps, in order; `hidden` leaves the window hidden.
std::vector<StartupStep> startup_steps(bool hidden = false);

// Runs `steps` in order; stops at and returns the first failure.
[[nodiscard]] Result<void> start_up(App& app, std::span<const StartupStep> steps);

// "error while running Dorv: {error}", printed on standard error when building
// or running the shell fails.
std::string run_failure_message(std::string_view error);

}  // namespace dorv::app

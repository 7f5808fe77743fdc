#pragma once

// The process entry of the application: builds the window shell with the
// command table, runs the start-up routine and the event loop until the user
// quits. Returns the process's exit status: 0 after Quit, or
// exit_status_run_failure after printing "error while running Dorv: …" on
// standard error when building or running the shell fails.

#include <functional>
#include <optional>
#include <vector>

#include "app/shell.hpp"
#include "app/startup.hpp"
#include "tray/indicator.hpp"

namespace dorv::app {

// What a test build may vary; the application itself runs with the defaults.
struct RunOptions {
  ShellConfig shell;
  // Starts with the window hidden (a start at login): only the status item
  // shows; the page loads and keeps its timers all the same.
  bool hidden = false;
  // Replaces the application's start-up steps when set (the status item's
  // start-up included).
  std::optional<std::vector<StartupStep>> startup;
  // The status item's icons, when not the carried ones.
  std::optional<tray::TrayIcons> tray_icons;
  // Called on the main thread once start-up has succeeded.
  std::function<void(App&)> on_started;
};

int run(const RunOptions& options = {});

}  // namespace dorv::app

#pragma once

// The window shell on GTK 3 and WebKitGTK 4.1: the one window, labelled
// "main", showing the embedded page under the private "dorv" scheme, with the
// page's command transport. Create it on the GTK main thread after gtk_init;
// only the Shell interface may be used from other threads.

#include <memory>
#include <string>

#include "app/bridge.hpp"
#include "app/shell.hpp"

namespace dorv::app {

struct ShellConfig {
  // The page's entry document, served from the embedded table.
  std::string start_path = "/index.html";
  // Copies the page's console messages to standard output (test builds).
  bool console_to_stdout = false;
};

// Call right after gtk_init, before anything reads GTK's settings: the
// window is dark at creation, so GTK's first theme load is the dark variant.
void prefer_dark_theme_at_start();

// Builds the window (not yet shown: start-up shows it) and starts loading the
// page. `app` and `commands` must outlive the shell.
[[nodiscard]] Result<std::unique_ptr<Shell>> create_gtk_shell(App& app,
                                                              const CommandTable& commands,
                                                              const ShellConfig& config);

}  // namespace dorv::app

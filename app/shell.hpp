#pragma once

// What other modules (the tray, start-up) may ask of the window
// shell. The platform implementation lives in its own file (shell_linux.cpp),
// which defines make_shell; every call of the interface is safe from any
// thread: it is posted to the shell's event loop and carried out there in the
// order made, without waiting for it.

#include <memory>
#include <string>

#include "app/activation.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace dorv::app {

struct App;
class CommandTable;

class Shell {
 public:
  Shell() = default;
  virtual ~Shell() = default;
  Shell(const Shell&) = default;
  Shell& operator=(const Shell&) = default;
  Shell(Shell&&) = default;
  Shell& operator=(Shell&&) = default;

  // Shows the "main" window, leaves the minimised state and takes keyboard
  // focus: three independent requests, a failure of one does not stop the
  // next. Does nothing when there is no main window. `activation` says what
  // asked, so that the window manager lets the window take focus.
  void show_window() { show_window(Activation{}); }
  virtual void show_window(Activation activation) = 0;

  // Delivers `payload` to every listener of `event` in the page.
  virtual void emit(std::string event, JsonText payload) = 0;

  // Ends the event loop; the process then exits with status 0.
  virtual void quit() = 0;
};

struct ShellConfig {
  // The page's entry document, served from the embedded table.
  std::string start_path = "/index.html";
  // Copies the page's console messages to standard output (test builds).
  bool console_to_stdout = false;
};

// Builds the window (not yet shown: start-up shows it) and starts loading the
// page. Call on the toolkit's main thread once the toolkit is initialised.
// `app` and `commands` must outlive the shell.
[[nodiscard]] Result<std::unique_ptr<Shell>> make_shell(App& app, const CommandTable& commands,
                                                        const ShellConfig& config);

}  // namespace dorv::app

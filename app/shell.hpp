#pragma once

// What other modules (the tray, start-up) may ask of the window
// shell. The platform implementation lives in its own file (shell_linux.cpp);
// every call here is safe from any thread: it is posted to the shell's event
// loop and carried out there in the order made, without waiting for it.

#include <string>

#include "app/activation.hpp"
#include "base/json.hpp"

namespace dorv::app {

class Shell {
 public:
  virtual ~Shell() = default;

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

}  // namespace dorv::app

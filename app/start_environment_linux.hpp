#pragma once

// Start-up environment variables, through GLib (g_setenv, g_unsetenv).

#include <glib.h>

namespace dorv::app {

// An environment variable Dorv sets for a part of its start only: set
// unless the user set it already (their value is left as it is), and taken
// out again when the object goes, so that nothing started later (a browser,
// a restarted Dorv) inherits it. Made before any thread exists: adding a
// variable may move the environment's table under a reader.
class VariableWhileStarting {
 public:
  VariableWhileStarting(const char* name, const char* value)
      : name_(name), set_here_(g_getenv(name) == nullptr) {
    if (set_here_) g_setenv(name, value, TRUE);
  }
  ~VariableWhileStarting() {
    if (set_here_) g_unsetenv(name_);
  }
  VariableWhileStarting(const VariableWhileStarting&) = delete;
  VariableWhileStarting& operator=(const VariableWhileStarting&) = delete;
  VariableWhileStarting(VariableWhileStarting&&) = delete;
  VariableWhileStarting& operator=(VariableWhileStarting&&) = delete;

  // Whether the value in force is Dorv's rather than the user's.
  [[nodiscard]] bool set_here() const { return set_here_; }

 private:
  const char* name_;
  bool set_here_;
};

}  // namespace dorv::app

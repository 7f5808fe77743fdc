// dorv-shell-test: the application's shell on the transport's test page, for
// whole-process tests and the benchmark. The page reports on the console,
// which this build copies to standard output.
//
//   dorv-shell-test [--page PATH] [--fail-startup TEXT]
//
// SIGUSR1 asks for show_window; SIGUSR2 emits "tray://refresh" with null, as
// the status item does.

#include <csignal>
#include <cstring>
#include <iostream>

#include <glib-unix.h>

#include "app/run.hpp"
#include "app/shell.hpp"

int main(int argc, char** argv) {
  using namespace dorv::app;
  RunOptions options;
  options.shell.console_to_stdout = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--page") == 0) {
      options.shell.start_path = argv[i + 1];
    } else if (std::strcmp(argv[i], "--fail-startup") == 0) {
      // A failing first step, where the status item's start-up goes.
      auto steps = startup_steps();
      const std::string text = argv[i + 1];
      steps.insert(steps.begin(), StartupStep{"injected failure", [text](App&) -> dorv::Result<void> {
                                                return dorv::fail(text);
                                              }});
      options.startup = std::move(steps);
    } else {
      std::cerr << "usage: dorv-shell-test [--page PATH] [--fail-startup TEXT]\n";
      return 2;
    }
  }
  options.on_started = [](App& app) {
    g_unix_signal_add(
        SIGUSR1,
        [](gpointer shell) -> gboolean {
          static_cast<Shell*>(shell)->show_window();
          return G_SOURCE_CONTINUE;
        },
        app.shell);
    g_unix_signal_add(
        SIGUSR2,
        [](gpointer shell) -> gboolean {
          static_cast<Shell*>(shell)->emit("tray://refresh", dorv::JsonText{"null"});
          return G_SOURCE_CONTINUE;
        },
        app.shell);
  };
  return run(options);
}

// dorv-shell-test: the application's shell on the transport's test page, for
// whole-process tests and the benchmark. The page reports on the console,
// which this build copies to standard output.
//
//   dorv-shell-test [--page PATH] [--fail-startup TEXT] [--tray-icon PNG]
//
// --tray-icon replaces the status item's carried icon with a file's bytes.
//
// SIGUSR1 asks for show_window; SIGUSR2 emits "tray://refresh" with null, as
// the status item does; SIGHUP asks the main window to close, as a window
// manager's close button does (a headless compositor has no such button).

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "app/run.hpp"
#include "base/handle.hpp"
#include "app/shell.hpp"
#include "tray/carried_icons.hpp"

int main(int argc, char** argv) {
  using namespace dorv::app;
  RunOptions options;
  options.shell.console_to_stdout = true;
  std::vector<unsigned char> tray_icon;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--page") == 0) {
      options.shell.start_path = argv[i + 1];
    } else if (std::strcmp(argv[i], "--fail-startup") == 0) {
      // A failing first step, where the status item's start-up goes.
      auto steps = startup_steps();
      const std::string text = argv[i + 1];
      steps.insert(steps.begin(),
                   StartupStep{"injected failure",
                               [text](App&) -> dorv::Result<void> { return dorv::fail(text); }});
      options.startup = std::move(steps);
    } else if (std::strcmp(argv[i], "--tray-icon") == 0) {
      std::ifstream file(argv[i + 1], std::ios::binary);
      tray_icon.assign(std::istreambuf_iterator<char>(file), {});
      options.tray_icons = dorv::tray::carried_icons();
      options.tray_icons->png = tray_icon;
    } else {
      std::cerr << "usage: dorv-shell-test [--page PATH] [--fail-startup TEXT] [--tray-icon PNG]\n";
      return 2;
    }
  }
  options.on_started = [](App& app) {
    // Whether the settings made for the start alone are still in this
    // process's environment, for programs started from now on to inherit.
    std::cout << "dorv-shell-test: started;";
    for (const char* name : {"JSC_useFTLJIT", "WEBKIT_DISABLE_DMABUF_RENDERER"}) {
      const char* left = g_getenv(name);
      std::cout << " " << name << " " << (left != nullptr ? left : "unset");
    }
    std::cout << std::endl;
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
    g_unix_signal_add(
        SIGHUP,
        [](gpointer) -> gboolean {
          // The list is ours, the windows in it GTK's.
          const dorv::Handle<GList*, g_list_free> windows(gtk_window_list_toplevels());
          for (GList* it = windows.get(); it != nullptr; it = it->next) {
            auto* window = GTK_WINDOW(it->data);
            if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(window)), "main") == 0) {
              gtk_window_close(window);
            }
          }
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  };
  return run(options);
}

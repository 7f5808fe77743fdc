// autostart_probe: start at login for a place the test chooses, so that the
// sandbox marker can be a file of the test's own.
//
//   autostart_probe MARKER ANSWER-FILE ENTRY on|off
//
// Prints the new state ("true"/"false") or the failure text, then the state
// as autostart.get would read it.

#include <cstring>
#include <iostream>

#include "app/autostart.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: autostart_probe MARKER ANSWER-FILE ENTRY on|off\n";
    return 2;
  }
  const dorv::app::AutostartPlace place{.entry = argv[3],
                                        .program = "/opt/dorv/bin/dorv",
                                        .sandbox_marker = argv[1],
                                        .portal_answer = argv[2]};
  const auto now = dorv::app::set_autostart(place, std::strcmp(argv[4], "on") == 0);
  std::cout << (now ? (*now ? "true" : "false") : now.error()) << "\n"
            << (dorv::app::autostart_enabled(place) ? "true" : "false") << std::endl;
  return now ? 0 : 1;
}

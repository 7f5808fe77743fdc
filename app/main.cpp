// dorv: the application. Its one option, --hidden, is how a start at login
// runs it: the status item comes up, and the window stays hidden until
// "Open Dorv" (or a later launch) shows it.
#include <iostream>
#include <string_view>

#include "app/autostart.hpp"
#include "app/process_guard.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
  dorv::app::guard_process_secrets();
  dorv::app::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != dorv::app::hidden_start_option) {
      std::cerr << "usage: dorv [" << dorv::app::hidden_start_option << "]\n";
      return 2;
    }
    options.hidden = true;
  }
  return dorv::app::run(options);
}

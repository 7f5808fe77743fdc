// dorv for the update tests: the application pointed at a test's own release
// host (its settings come from the environment, see
// update_settings_for_tests.cpp), with the page's console copied to standard
// output.
#include "app/run.hpp"

int main() {
  dorv::app::RunOptions options;
  options.shell.console_to_stdout = true;
  return dorv::app::run(options);
}

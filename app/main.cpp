// dorv: the application. It reads no command-line options.
#include "app/process_guard.hpp"
#include "app/run.hpp"

int main() {
  dorv::app::guard_process_secrets();
  return dorv::app::run();
}

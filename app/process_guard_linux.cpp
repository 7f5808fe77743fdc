#include <sys/prctl.h>

#include <cstdlib>

#include "app/process_guard.hpp"

namespace dorv::app {

void guard_process_secrets() {
  unsetenv("SSLKEYLOGFILE");
  // Failure leaves the process as it was; there is nothing better to do.
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace dorv::app

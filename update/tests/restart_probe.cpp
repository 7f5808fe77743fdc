// The new release's program in the whole-application update test: it notes
// its process id in the file that DORV_TEST_STARTED_FILE names (written
// whole, then renamed into place), and stays a moment.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main() {
  const char* started = std::getenv("DORV_TEST_STARTED_FILE");
  if (started == nullptr) return 2;
  const std::string partial = std::string(started) + ".tmp";
  {
    std::ofstream out(partial);
    out << ::getpid() << '\n';
    if (!out.flush()) return 1;
  }
  if (std::rename(partial.c_str(), started) != 0) return 1;
  ::sleep(10);
  return 0;
}

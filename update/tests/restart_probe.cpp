// The new release's program in the whole-application update test: it notes
// its process id in the file that DORV_TEST_STARTED_FILE names (written
// whole, then renamed into place), and stays a moment.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  const char* started = std::getenv("DORV_TEST_STARTED_FILE");
  if (started == nullptr) return 2;
  const std::string partial = std::string(started) + ".tmp";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%d\n", static_cast<int>(::getpid()));
  std::fclose(out);
  if (std::rename(partial.c_str(), started) != 0) return 1;
  ::sleep(10);
  return 0;
}

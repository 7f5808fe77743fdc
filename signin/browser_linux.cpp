// The browser opener on Linux desktops: xdg-open, found through PATH.

#include "signin/browser.hpp"

#include <array>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dorv::signin {
namespace {

constexpr const char* opener = "xdg-open";

class SpawnActions {
 public:
  SpawnActions() : ok_(posix_spawn_file_actions_init(&actions_) == 0) {}
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  SpawnActions(SpawnActions&&) = delete;
  SpawnActions& operator=(SpawnActions&&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

std::string browser_failure(int error) {
  return "could not open your browser: " + std::system_category().message(error);
}

}  // namespace

Result<void> open_in_browser(std::string_view address) {
  SpawnActions actions;
  if (!actions.ok()) return fail(browser_failure(ENOMEM));
  // The opener (and the browser it may become) gets no terminal streams and
  // none of this process's other descriptors: the sign-in listener, sockets
  // and pipes stay ours alone.
  int rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  if (rc != 0) return fail(browser_failure(rc));

  // The spawn call takes the arguments as writable strings.
  std::string program(opener);
  std::string argument(address);
  std::array<char*, 3> argv{program.data(), argument.data(), nullptr};
  pid_t child = 0;
  rc = posix_spawnp(&child, opener, actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) return fail(browser_failure(rc));

  // Not waited for here; a detached reaper collects the exit status so the
  // opener does not linger as a zombie.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace dorv::signin

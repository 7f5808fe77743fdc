/*
 * Holds one restart target for the whole process behind a mutex; nothing here starts it.
 */
#include "app/restart.hpp"

#include <mutex>

namespace dorv::app {
namespace {

struct RestartRequest {
  std::mutex mutex;
  std::optional<std::filesystem::path> program;
};

RestartRequest& restart_request() {
  static RestartRequest request;
  return request;
}

}  // namespace

void request_restart(std::filesystem::path program) {
  RestartRequest& request = restart_request();
  const std::lock_guard lock(request.mutex);
  // A later request replaces an earlier one.
  request.program = std::move(program);
}

std::optional<std::filesystem::path> requested_restart() {
  RestartRequest& request = restart_request();
  const std::lock_guard lock(request.mutex);
  // Copied under the lock and left set, so asking again gives the same answer.
  return request.program;
}

}  // namespace dorv::app

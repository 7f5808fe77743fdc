#include "app/restart.hpp"

#include <mutex>

namespace dorv::app {
namespace {

std::mutex restart_mutex;
std::optional<std::filesystem::path> restart_program;

}  // namespace

void request_restart(std::filesystem::path program) {
  std::lock_guard lock(restart_mutex);
  restart_program = std::move(program);
}

std::optional<std::filesystem::path> requested_restart() {
  std::lock_guard lock(restart_mutex);
  return restart_program;
}

}  // namespace dorv::app

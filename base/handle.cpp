#include "base/handle.hpp"

#include <unistd.h>

#include <cerrno>

namespace dorv {

int close_descriptor(int fd) noexcept {
  // Linux frees the descriptor even when close reports an error, so it is
  // never retried.
  return ::close(fd) == 0 ? 0 : errno;
}

void remove_folder(const std::filesystem::path& folder) noexcept {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace dorv

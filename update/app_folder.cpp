/*
 * Finds the application folder around the running program by resolving its own path, then testing
 * the layout and the marker; a failed step gives nullopt.
 */
#include "update/app_folder.hpp"

#include <sys/stat.h>

#include <system_error>

namespace dorv::update {

std::optional<std::filesystem::path> app_folder_of(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path().parent_path();
  // "/a/bin/x" gives "/a", while "bin/x" leaves the folder empty and is rejected.
  if (folder.empty() || executable.parent_path().filename() != "bin") return std::nullopt;
  struct stat marker {};
  // The marker is a plain file; a link or folder of that name does not count.
  if (::lstat((folder / app_folder_marker).c_str(), &marker) != 0 || !S_ISREG(marker.st_mode)) {
    return std::nullopt;
  }
  return folder;
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  // The error_code overload reports an unreadable link without throwing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> running_app_folder() {
  const auto executable = running_executable();
  if (!executable) return std::nullopt;
  return app_folder_of(*executable);
}

}  // namespace dorv::update

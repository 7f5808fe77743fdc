/*
 * Lists the program, its bin folder and the place with its ancestors, then refuses at the first
 * one that lstat cannot read or that breaks the rule.
 */
#include "update/root_owned.hpp"

#include <sys/stat.h>

#include <vector>

namespace dorv::update {

Result<void> check_root_owned(const std::filesystem::path& place) {
  if (!place.is_absolute())
    return fail("the application folder " + place.string() + " is not an absolute path");
  std::vector<std::filesystem::path> paths = {place / "bin" / "dorv-cmd", place / "bin"};
  // The parent of / is / itself, which ends the walk: /opt/Dorv adds /opt/Dorv, /opt and /.
  for (auto path = place;; path = path.parent_path()) {
    paths.push_back(path);
    if (path == path.parent_path()) break;
  }
  for (const auto& path : paths) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != 0 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return fail("the application folder " + place.string() +
                  " can be changed by others than the administrator (" + path.string() +
                  "): Dorv does not ask for administrator rights to update it");
    }
  }
  return {};
}

}  // namespace dorv::update

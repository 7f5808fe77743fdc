#include "update/install.hpp"

#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include "update/folder_manifest.hpp"
#include "update/unpack.hpp"

namespace dorv::update {
namespace {

std::string os_error(int error) { return std::strerror(error); }

void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// The new tree's owner, when the installer runs as the administrator for a
// folder that belongs to someone else.
// They are globals because nftw passes its callback no context.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
uid_t tree_uid;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
gid_t tree_gid;
int give_owner(const char* path, const struct stat* /*info*/, int /*type*/, FTW* /*walk*/) {
  return ::lchown(path, tree_uid, tree_gid) == 0 ? 0 : -1;
}

}  // namespace

int exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    return 0;
  }
  return errno;
}

std::expected<void, InstallFailure> install_archive(std::string_view archive,
                                                    const std::filesystem::path& place,
                                                    const ExpectedRelease& expected,
                                                    const ExchangeFolders& exchange) {
  const auto failure = [](std::string text, bool lacks_permission = false) {
    return std::unexpected(InstallFailure{std::move(text), lacks_permission});
  };
  struct stat installed {};
  if (::lstat(place.c_str(), &installed) != 0 || !S_ISDIR(installed.st_mode)) {
    return failure("the application folder " + place.string() + " is missing");
  }
  // Only a folder that holds Dorv alone is replaced: anything else in it
  // would go with the old folder.
  auto installed_marker = read_folder_manifest(place);
  if (!installed_marker) return failure(std::move(installed_marker.error()));
  if (installed_marker->identifier != expected.identifier) {
    return failure("the application folder " + place.string() + " is not " + expected.identifier +
                   "'s");
  }
  if (auto only = holds_only_listed(place, *installed_marker); !only) {
    return failure(std::move(only.error()));
  }

  // Beside the installed folder, so that both are on one filesystem. A
  // fresh temporary folder is private (0700) until it is complete.
  std::string name = ".";
  name.append(place.filename().string()).append(".update-XXXXXX");
  std::string pattern = (place.parent_path() / name).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int error = errno;
    return failure("could not make a folder beside " + place.string() + ": " + os_error(error),
                   error == EACCES || error == EPERM);
  }
  const std::filesystem::path staging = pattern;

  if (auto unpacked = unpack_archive(archive, staging); !unpacked) {
    remove_tree(staging);
    return failure(std::move(unpacked.error()));
  }
  if (auto checked = check_release_folder(staging, expected); !checked) {
    remove_tree(staging);
    return failure(std::move(checked.error()));
  }
  // The new folder is to be used by everyone who could use the old one.
  if (::geteuid() == 0 && installed.st_uid != 0) {
    tree_uid = installed.st_uid;
    tree_gid = installed.st_gid;
    if (::nftw(staging.c_str(), give_owner, 16, FTW_PHYS) != 0) {
      const int error = errno;
      remove_tree(staging);
      return failure("could not hand the new folder to its owner: " + os_error(error));
    }
  }
  if (::chmod(staging.c_str(), installed.st_mode & 0777) != 0) {
    const int error = errno;
    remove_tree(staging);
    return failure("could not set the new folder's mode: " + os_error(error));
  }

  if (exchange(staging, place) != 0) {
    remove_tree(staging);
    return failure(std::string(move_failed));
  }
  // The place holds the new folder now; the old one sits at `staging`.
  ::utimensat(AT_FDCWD, place.c_str(), nullptr, 0);
  // The update is in place whatever happens to the old folder now.
  if (auto removed = remove_listed(staging, *installed_marker); !removed) {
    std::cerr << "dorv: the old application folder stays beside the new one: " << removed.error()
              << "; it is removed at the next start\n";
  }
  return {};
}

}  // namespace dorv::update

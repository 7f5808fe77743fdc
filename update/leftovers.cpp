/*
 * Finds the folders beside `place` whose names carry the update prefix and removes the listed
 * contents of those that are no longer needed. A candidate must be a real folder with a readable
 * marker for `identifier`, and must then hold an earlier release or be old enough. Failures go to
 * the log and the sweep continues.
 */
#include "update/leftovers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <compare>
#include <system_error>

#include "update/folder_manifest.hpp"

namespace dorv::update {
namespace {

// A folder an update is still filling may already have its marker, so a release that is not
// earlier than the running one is given this long.
constexpr auto leftover_age = std::chrono::hours(24);

// The later of its modification and status-change times: a folder being
// filled, renamed or given its mode is young.
std::chrono::system_clock::time_point last_changed(const struct stat& info) {
  const auto& latest = std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec);
  return std::chrono::system_clock::time_point(std::chrono::seconds(latest));
}

bool holds_an_earlier_release(const FolderManifest& marker, const Version& running) {
  // A marker without a version comes from a release before versions were written.
  if (marker.version.empty()) return true;
  // A version that does not parse is not taken as earlier, which leaves the decision to the
  // folder's age.
  const auto version = parse_version(marker.version);
  return version && std::is_lt(compare(*version, running));
}

}  // namespace

void sweep_update_leftovers(const std::filesystem::path& place, std::string_view identifier,
                            const Version& running, std::chrono::system_clock::time_point now,
                            std::ostream& log) {
  // Must stay in step with the mkdtemp pattern in install_archive: for "/opt/dorv" both begin with
  // ".dorv.update-".
  std::string prefix = ".";
  prefix.append(place.filename().string()).append(".update-");
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(place.parent_path(), error)) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    const auto marker = read_folder_manifest(entry.path());
    if (!marker || marker->identifier != identifier) continue;
    if (!holds_an_earlier_release(*marker, running) && now - last_changed(info) < leftover_age) {
      continue;
    }
    if (auto removed = remove_listed(entry.path(), *marker); !removed) {
      log << "dorv: " << removed.error() << "\n";
    }
  }
}

}  // namespace dorv::update

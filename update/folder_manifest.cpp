/*
 * Turns the marker text of an application folder into a FolderManifest, then uses it to check a
 * folder or to delete what it lists. Text from read_folder_manifest goes through
 * parse_folder_manifest, which refuses paths that could lead out of the folder and adds the
 * folders above each listed file. holds_only_listed and remove_listed rely on both, so a manifest
 * given to them should come from that parser. Removal walks down from an open descriptor of the
 * folder, one name at a time.
 */
#include "update/folder_manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "base/handle.hpp"
#include "update/app_folder.hpp"

namespace dorv::update {
namespace {

// A path as a manifest may list it: relative, with plain names only.
bool is_plain_relative(std::string_view path) {
  // The trailing slash has to be refused here: after "a/" the loop would be left with empty text
  // and end as if the path were good.
  if (path.empty() || path.starts_with('/') || path.ends_with('/')) return false;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    // The last name must end the loop: npos + 1 wraps to 0, so the path would never get shorter.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

std::size_t depth_of(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// The folders of `path` above its last name: "a/b/c" gives "a", "a/b".
std::vector<std::string> folders_above(std::string_view path) {
  std::vector<std::string> out;
  for (auto slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    out.emplace_back(path.substr(0, slash));
  }
  return out;
}

// Removes `relative` below the open folder `root`, reaching it without
// following any link. 0, or an errno value (ENOENT when it is gone already).
int remove_below(int root, std::string_view relative, bool folder) {
  // Works on a duplicate, so that `root` stays open for the caller's next path while `current`
  // moves down the folders.
  FileDescriptor current(::dup(root));
  if (!current) return errno;
  std::string_view rest = relative;
  for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    const std::string part(rest.substr(0, slash));
    FileDescriptor next(
        ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A link or a file standing where a listed folder should be means the listed entry is not
    // there. It is reported as ENOENT, which remove_listed counts as done.
    if (!next) return errno == ELOOP || errno == ENOTDIR ? ENOENT : errno;
    current = std::move(next);
    rest.remove_prefix(slash + 1);
  }
  const int done = ::unlinkat(current.get(), std::string(rest).c_str(), folder ? AT_REMOVEDIR : 0);
  return done == 0 ? 0 : errno;
}

}  // namespace

bool FolderManifest::lists(std::string_view relative) const {
  if (relative == app_folder_marker) return true;
  if (files.contains(relative) || folders.contains(relative)) return true;
  const std::string prefix = std::string(relative) + "/";
  const auto below = [&](const std::set<std::string, std::less<>>& paths) {
    // Paths sharing a prefix are neighbours in the sorted set, so the first one not below the
    // prefix settles it. For "bin" the prefix is "bin/" and the search lands on "bin/dorv"; for
    // "bi" it is "bi/", and what follows does not start with that. The slash keeps "bin" from
    // matching "bin-old/x".
    const auto it = paths.lower_bound(prefix);
    return it != paths.end() && it->starts_with(prefix);
  };
  return below(files) || below(folders);
}

Result<FolderManifest> parse_folder_manifest(std::string_view text) {
  FolderManifest manifest;
  bool first = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (first) {
      first = false;
      if (line.empty() || line.find(' ') != std::string_view::npos) {
        return fail("the marker file does not begin with an application identifier");
      }
      manifest.identifier = line;
      continue;
    }
    if (line.empty()) continue;
    const auto space = line.find(' ');
    const auto key = line.substr(0, space);
    const auto value =
        space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    if (key == "version") {
      manifest.version = value;
    } else if (key == "platform") {
      manifest.platform = value;
    } else if (key == "file" || key == "folder") {
      // remove_listed deletes what is listed here, so a value such as "../other" or "/etc/x" makes
      // the whole marker unreadable instead of being skipped.
      if (!is_plain_relative(value)) {
        return fail("the marker file lists a path that is not inside its folder: " +
                    std::string(value));
      }
      (key == "file" ? manifest.files : manifest.folders).emplace(value);
    }
    // Other keys are for later releases.
  }
  if (first) return fail("the marker file is empty");
  // This has to come before the loop below, which then adds "bin" for these two files. With empty
  // sets, holds_only_listed would refuse every entry but the marker.
  if (manifest.version.empty() && manifest.files.empty() && manifest.folders.empty()) {
    manifest.files = {"bin/dorv", "bin/dorv-cmd"};
  }
  for (const auto& file : manifest.files) {
    for (auto& folder : folders_above(file)) manifest.folders.insert(std::move(folder));
  }
  return manifest;
}

Result<FolderManifest> read_folder_manifest(const std::filesystem::path& folder) {
  const auto path = folder / app_folder_marker;
  // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a pipe; the
  // S_ISREG test then refuses it. That test uses the open descriptor, so it concerns the very file
  // that is read.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("the marker file " + path.string() + " cannot be read");
  }
  // One byte more than the limit tells a marker of exactly 1048576 bytes, which is accepted, from
  // a longer one, which fills the buffer.
  std::string text(folder_manifest_size_limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const auto n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("the marker file " + path.string() + " cannot be read");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > folder_manifest_size_limit)
    return fail("the marker file " + path.string() + " is too large");
  text.resize(got);
  return parse_folder_manifest(text);
}

Result<void> holds_only_listed(const std::filesystem::path& folder,
                               const FolderManifest& manifest) {
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(folder, error);
  const std::filesystem::recursive_directory_iterator end;
  for (; !error && it != end; it.increment(error)) {
    const auto relative = it->path().lexically_relative(folder).string();
    // A listed folder is a folder: not a link to one, whose contents are not Dorv's.
    const bool is_folder = it->is_directory(error) && !it->is_symlink(error);
    if (!manifest.lists(relative) || (manifest.folders.contains(relative) && !is_folder)) {
      return fail("the application folder " + folder.string() + " holds " + relative +
                  ", which is not part of Dorv: move it out of the folder, and update again");
    }
  }
  // A failed open or step also ends the loop, and without this test a folder that could not be
  // read through would pass as holding only listed entries.
  if (error)
    return fail("could not read the application folder " + folder.string() + ": " +
                error.message());
  return {};
}

Result<void> remove_listed(const std::filesystem::path& folder, const FolderManifest& manifest) {
  const FileDescriptor root(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) {
    if (errno == ENOENT) return {};
    return fail("could not remove " + folder.string() + ": " + std::strerror(errno));
  }
  std::vector<std::string> kept;
  auto files = std::vector<std::string>(manifest.files.begin(), manifest.files.end());
  files.emplace_back(app_folder_marker);
  for (const auto& file : files) {
    const int error = remove_below(root.get(), file, false);
    if (error != 0 && error != ENOENT) kept.push_back(file);
  }
  std::vector<std::string> folders(manifest.folders.begin(), manifest.folders.end());
  // A folder can be removed only once it is empty, so "a/b" with depth 1 has to go before "a" with
  // depth 0.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return depth_of(a) > depth_of(b); });
  for (const auto& listed : folders) {
    const int error = remove_below(root.get(), listed, true);
    if (error != 0 && error != ENOENT) kept.push_back(listed);
  }
  // An unlisted entry left inside makes this fail. The system's reason is given only when every
  // listed path went; otherwise the message below names the first one that stayed.
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    if (kept.empty())
      return fail("could not remove " + folder.string() + ": " + std::strerror(error));
  }
  if (!kept.empty()) {
    return fail("could not remove " + folder.string() + ": " + kept.front() + " stays");
  }
  return {};
}

}  // namespace dorv::update

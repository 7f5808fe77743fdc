/*
 * Unpacks an update archive held in memory into an open folder, treating each entry as possibly
 * hostile. unpack_archive opens the archive with libarchive and passes one header after another to
 * an Unpacker, which checks the path and type before it creates anything. Files and folders are
 * reached through folder descriptors that start at the target, not through joined path texts.
 * Folder modes are collected on the way and applied once the last entry is written. The first
 * failure ends the work and leaves what was unpacked so far.
 */
#include "update/unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "base/handle.hpp"
#include "update/archive_library.hpp"

namespace dorv::update {
namespace {

// A reader is made only after unpack_archive has found the library loaded, so the library can be
// dereferenced here without asking again.
void free_reader(archive* reader) { (void)archive_library()->read_free(reader); }
using ArchiveReader = Handle<archive*, free_reader>;

std::string os_error(int error) { return std::strerror(error); }

// Drops empty and "." parts, so "app//./bin/" gives {"app", "bin"} and "./" gives an empty list.
// ".." is kept, for the caller to refuse.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// A symbolic link's target is kept only when, read from the link's own
// folder, it stays inside the new application folder. Its ".." come first:
// after a name, ".." could climb back out of another link ("up/.." with
// "up" -> ".."), which no reading of the text alone can see.
bool link_stays_inside(const std::vector<std::string>& link_folder, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  // Depth counts folders below the target. For a link in "lib" it starts at 1: "../bin/x" goes to
  // 0 and back up to 2 and is kept, while "../../x" is refused at its second "..". "a/../x" is
  // refused as well, because ".." follows a name.
  std::size_t depth = link_folder.size();
  bool named = false;
  while (!target.empty()) {
    const auto slash = target.find('/');
    const auto part = target.substr(0, slash);
    if (part == "..") {
      if (depth == 0 || named) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
      named = true;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

// A folder the archive implies (by a path below it) without listing it.
constexpr mode_t implied_folder_mode = 0755;

// Holds what has to be remembered between entries: the top-level name, the running totals and the
// folder modes. Call entry for each header in archive order, while the reader still stands at that
// entry's data, and apply_folder_modes once after the last.
class Unpacker {
 public:
  Unpacker(const ArchiveCalls& calls, int root, UnpackLimits limits)
      : calls_(&calls), root_(root), limits_(limits) {}

  Result<void> entry(archive* reader, archive_entry* entry) {
    const char* raw_path = calls_->entry_pathname(entry);
    if (raw_path == nullptr) return fail("the update archive has an entry without a name");
    const std::string_view path = raw_path;
    if (path.starts_with('/')) return refuse(path, "is an absolute path");
    auto parts = split_path(path);
    // ".." is refused outright instead of being resolved, even where the path would end up inside
    // the target.
    for (const auto& part : parts) {
      if (part == "..") return refuse(path, "leads out of its folder");
    }
    if (parts.empty()) return refuse(path, "has no name");
    // The first entry sets the top-level name and later ones have to repeat it. Without this,
    // files of a second folder would be mixed into the target once the name is dropped.
    if (!top_) {
      top_ = parts.front();
    } else if (*top_ != parts.front()) {
      return fail("the update archive holds more than one top-level folder");
    }
    // From here parts is relative to the target: "app/bin/x" has become {"bin", "x"}, and the
    // top-level folder itself an empty list.
    parts.erase(parts.begin());

    // The top-level folder's own entry counts too. Exactly limits_.entries entries pass; the next
    // one fails.
    if (++entries_ > limits_.entries) return fail("the update archive holds too many entries");
    // Asked before the type: libarchive reports a hard link apart from the file type, so the
    // switch below has no case that would catch it.
    if (calls_->entry_hardlink(entry) != nullptr) return refuse(path, "is a hard link");
    const auto mode = calls_->entry_mode(entry);
    if ((mode & (S_ISUID | S_ISGID)) != 0) return refuse(path, "sets a user or group id");
    const auto type = calls_->entry_filetype(entry);

    if (parts.empty()) {
      // The top-level folder itself: that is the target.
      if (type != AE_IFDIR) return fail("the update archive's top level is not a folder");
      return {};
    }
    // The parent folder is opened first, and the last name is then created relative to its
    // descriptor. Since the name is popped, parts now means the folder that holds the entry.
    const std::string name = parts.back();
    parts.pop_back();
    auto folder = open_folder(parts, path);
    if (!folder) return fail(std::move(folder.error()));

    switch (type) {
      case AE_IFDIR:
        parts.push_back(name);
        // Assignment, not try_emplace: if a file listed earlier already implied this folder, the
        // archive's own mode replaces the implied 0755.
        folder_modes_[std::move(parts)] = mode & 0777;
        return make_folder(folder->get(), name, path);
      case AE_IFREG:
        // Checked before the cast below, which would turn a negative size into a huge unsigned
        // one.
        if (calls_->entry_size(entry) < 0) return refuse(path, "has no size");
        return write_file(reader, folder->get(), name, mode,
                          static_cast<std::uint64_t>(calls_->entry_size(entry)), path);
      case AE_IFLNK: {
        const char* target = calls_->entry_symlink(entry);
        if (target == nullptr || !link_stays_inside(parts, target)) {
          return refuse(path, "links outside the application folder");
        }
        // symlinkat fails when the name exists, so a link cannot take the place of something
        // already unpacked.
        if (::symlinkat(target, folder->get(), name.c_str()) != 0) {
          return fail("could not unpack " + std::string(path) + ": " + os_error(errno));
        }
        return {};
      }
      default: return refuse(path, "is not a file, folder or symbolic link");
    }
  }

  [[nodiscard]] const std::optional<std::string>& top() const { return top_; }

  // Folders are made owner-only while files go in; their own modes are given
  // at the end, deepest first (a folder's path sorts before those below it):
  // the archive's mode when it lists the folder, 0755 when it only implies it.
  Result<void> apply_folder_modes() {
    // The map sorts {"lib"} before {"lib", "x"}, so walking it backwards reaches the inner folder
    // first.
    for (const auto& [parts, mode] : std::ranges::reverse_view(folder_modes_)) {
      auto folder = open_folder(parts, "a folder");
      if (!folder) return fail(std::move(folder.error()));
      // The owner keeps full access whatever the archive says, so 0555 becomes 0755. Otherwise the
      // folder could not be changed or removed later without altering its mode first.
      if (::fchmod(folder->get(), mode | S_IRWXU) != 0) {
        return fail("could not unpack the update: " + os_error(errno));
      }
    }
    return {};
  }

 private:
  static Result<void> refuse(std::string_view path, std::string_view why) {
    return fail("the update archive is refused: " + std::string(path) + " " + std::string(why));
  }

  // Opens (creating when missing) each folder of `parts` below the root,
  // never through a symbolic link.
  Result<FileDescriptor> open_folder(const std::vector<std::string>& parts, std::string_view path) {
    // A duplicate, so that the caller owns what it gets even when parts is empty, and closing it
    // leaves root_ open.
    FileDescriptor current(::dup(root_));
    if (!current) return fail("could not unpack " + std::string(path) + ": " + os_error(errno));
    std::vector<std::string> made;
    for (const auto& part : parts) {
      made.push_back(part);
      // Creates first and treats EEXIST as normal, so there is no gap between a test for the
      // folder and its creation. Whether the existing thing really is a folder is settled by the
      // open below.
      if (::mkdirat(current.get(), part.c_str(), 0700) == 0) {
        // Keyed by the path so far from the target. try_emplace leaves a mode that is already
        // recorded alone.
        folder_modes_.try_emplace(made, implied_folder_mode);
      } else if (errno != EEXIST) {
        return fail("could not unpack " + std::string(path) + ": " + os_error(errno));
      }
      // O_NOFOLLOW guards just the last name of a path. Opening one name at a time makes it hold
      // for the whole path.
      FileDescriptor next(
          ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) {
        return fail(refuse(path, errno == ELOOP || errno == ENOTDIR
                                     ? "passes through a link or file"
                                     : "cannot be opened")
                        .error());
      }
      current = std::move(next);
    }
    return current;
  }

  static Result<void> make_folder(int folder, const std::string& name, std::string_view path) {
    if (::mkdirat(folder, name.c_str(), 0700) != 0) {
      struct stat existing {};
      // A folder that already exists is fine, whether listed twice or implied earlier. The link
      // itself is examined, not what it points to, so a link to a folder does not pass as one.
      if (errno != EEXIST || ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(existing.st_mode)) {
        return fail("could not unpack " + std::string(path) + ": " + os_error(EEXIST));
      }
    }
    return {};
  }

  Result<void> write_file(archive* reader, int folder, const std::string& name, mode_t mode,
                          std::uint64_t size_of_entry, std::string_view path) {
    // O_NOFOLLOW: a link already unpacked under this name is never written through.
    const FileDescriptor file(::openat(
        folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
      return errno == ELOOP
                 ? refuse(path, "would be written through a link")
                 : fail("could not unpack " + std::string(path) + ": " + os_error(errno));
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
      // Each block comes with its own offset in the file. Blocks of a sparse file can leave gaps,
      // which is why the bytes are written by position and not one after another.
      const int status = calls_->read_data_block(reader, &block, &size, &offset);
      if (status == ARCHIVE_EOF) break;
      // Stricter than for headers: a warning while reading data also counts as damage.
      if (status != ARCHIVE_OK) {
        return fail("the update archive is damaged: " + std::string(calls_->error_string(reader)));
      }
      // The total runs across all files and is tested before the block is written, so a small
      // archive that expands enormously stops at the limit.
      written_ += size;
      if (written_ > limits_.total_bytes) return fail("the update archive unpacks too large");
      const auto* bytes = static_cast<const char*>(block);
      std::size_t done = 0;
      // pwrite may take fewer bytes than offered; done moves both the source and the file position
      // forward by what was written.
      while (done < size) {
        const auto n =
            ::pwrite(file.get(), bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
          if (errno == EINTR) continue;
          return fail("could not unpack " + std::string(path) + ": " + os_error(errno));
        }
        done += static_cast<std::size_t>(n);
      }
    }
    // A sparse file may end in a hole: give it its full length.
    if (::ftruncate(file.get(), static_cast<off_t>(size_of_entry)) != 0 ||
        ::fchmod(file.get(), mode & 0777) != 0 || ::fsync(file.get()) != 0) {
      return fail("could not unpack " + std::string(path) + ": " + os_error(errno));
    }
    return {};
  }

  const ArchiveCalls* calls_;
  // Borrowed: unpack_archive owns the descriptor and keeps it open longer than the Unpacker lives.
  int root_;
  UnpackLimits limits_;
  // Unset until an entry with a name has been seen, which is how unpack_archive recognises an
  // empty archive.
  std::optional<std::string> top_;
  std::uint64_t entries_ = 0;
  std::uint64_t written_ = 0;
  std::map<std::vector<std::string>, mode_t> folder_modes_;
};

}  // namespace

Result<void> unpack_archive(std::string_view archive_bytes, const std::filesystem::path& target,
                            UnpackLimits limits) {
  const auto& library = archive_library();
  if (!library) return fail("could not unpack the update: " + library.error());
  const ArchiveCalls& calls = *library;
  const ArchiveReader reader(calls.read_new());
  if (!reader) return fail("could not unpack the update: libarchive did not start");
  // Just gzip and tar are switched on, so libarchive does not try its other compressions and
  // formats on the downloaded bytes.
  calls.read_support_filter_gzip(reader.get());
  calls.read_support_format_tar(reader.get());
  if (calls.read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) !=
      ARCHIVE_OK) {
    return fail("the update archive is not a gzip-compressed tar archive: " +
                std::string(calls.error_string(reader.get())));
  }
  // A plain tar opens without error too, because libarchive needs no filter for uncompressed data.
  // This test is what insists on gzip.
  if (calls.filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
    return fail("the update archive is not gzip-compressed");
  }
  // The target has to exist already and must not itself be a link. Everything below is reached
  // from this descriptor, even if the path is renamed meanwhile.
  const FileDescriptor root(
      ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return fail("could not unpack the update: " + os_error(errno));

  Unpacker unpacker(calls, root.get(), limits);
  while (true) {
    archive_entry* entry = nullptr;
    const int status = calls.read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A warning still leaves a usable header, so unpacking goes on; worse results end it.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return fail("the update archive is damaged: " +
                  std::string(calls.error_string(reader.get())));
    }
    if (auto done = unpacker.entry(reader.get(), entry); !done) return done;
  }
  if (!unpacker.top()) return fail("the update archive is empty");
  return unpacker.apply_folder_modes();
}

}  // namespace dorv::update

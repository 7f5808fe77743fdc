// The store file: where it lives, how it is read (softly) and how it is
// replaced (atomically and durably).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <array>
#include <mutex>
#include <thread>
#include <system_error>
#include <utility>

#include "store/config_dir.hpp"
#include "store/store_file.hpp"

namespace dorv::store {
namespace {

constexpr std::size_t read_chunk_size = std::size_t{64} * 1024;
// Store files may hold addresses with credentials in them: the user's only.
constexpr mode_t private_file_mode = 0600;

std::string system_text(int error) { return std::generic_category().message(error); }

// Only one replacement of a given store at a time: they share the temporary file.
std::mutex& replace_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct ReadFailure {
  int error;
  bool regular_file;
};

// The whole content of a regular file. Other kinds of file (a directory, a
// pipe that would block) are refused without reading.
std::expected<std::string, ReadFailure> read_file(const std::filesystem::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    const int error = errno;
    struct stat info {};
    const bool regular = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    return std::unexpected(ReadFailure{error, regular});
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(ReadFailure{errno, false});
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadFailure{EINVAL, false});
  // Read straight into the text; one byte more than the file's size lets
  // the end be seen without growing it, unless the file grew meanwhile.
  std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + read_chunk_size);
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{errno, true});
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Makes a rename in `directory` survive a power cut.
Result<void> sync_directory(const std::filesystem::path& directory) {
  const FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(system_text(errno));
  if (::fsync(fd.get()) != 0) return fail(system_text(errno));
  return {};
}

bool blank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::filesystem::path with_suffix(std::filesystem::path path, std::string_view suffix) {
  path += suffix;
  return path;
}

}  // namespace

Result<std::filesystem::path> store_path() {
  auto directory = config_dir();
  if (!directory) return fail("no config directory: " + directory.error());
  std::error_code error;
  std::filesystem::create_directories(*directory, error);
  if (error) {
    return fail("could not create " + directory->string() + ": " + error.message());
  }
  return *directory / store_file_name;
}

LoadedStore load_store() {
  auto path = store_path();
  if (!path) return {};
  auto bytes = read_file(*path);
  if (!bytes) {
    LoadedStore loaded;
    loaded.unreadable = bytes.error().error != ENOENT && bytes.error().regular_file;
    return loaded;
  }
  auto store = parse_store(*bytes);
  if (store) return LoadedStore{std::move(*store), false, std::nullopt};
  LoadedStore loaded;
  if (!blank(*bytes)) {
    loaded.unreadable = true;
    loaded.unreadable_bytes = std::move(*bytes);
  }
  return loaded;
}

Store read_store() { return load_store().store; }

Result<void> keep_unreadable(const std::filesystem::path& store_file, const LoadedStore& loaded) {
  if (!loaded.unreadable) return {};
  const auto kept = with_suffix(store_file, unreadable_suffix);
  if (loaded.unreadable_bytes) return replace_file(kept, *loaded.unreadable_bytes);
  // The file could not be read at all: keep it by a second name, untouched
  // but for its mode (it is about to be replaced under its own name anyway).
  const auto linked = with_suffix(kept, temporary_suffix);
  if (::unlink(linked.c_str()) != 0 && errno != ENOENT) return fail(system_text(errno));
  if (::link(store_file.c_str(), linked.c_str()) != 0) return fail(system_text(errno));
  struct stat info {};
  if (::lstat(linked.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    ::chmod(linked.c_str(), private_file_mode);
  }
  if (::rename(linked.c_str(), kept.c_str()) != 0) return fail(system_text(errno));
  return {};
}

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                          Durability durability) {
  const auto temporary = with_suffix(target, temporary_suffix);
  const std::lock_guard lock(replace_mutex());
  // A fresh file of our own: whatever was left at the temporary name (a stale
  // file, or a link planted to catch the write) goes first, and the file is
  // created only if the name is then free, never through a link.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return fail(system_text(errno));
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           private_file_mode));
  if (!fd) return fail(system_text(errno));
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (durability == Durability::synced && ::fsync(fd.get()) != 0) return fail(system_text(errno));
  if (const int error = fd.release_now(); error != 0) return fail(system_text(error));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(system_text(errno));
  // The change has happened: a directory that cannot be synced only leaves
  // the rename less certain to survive a power cut, which is no reason to
  // report the change as failed.
  if (durability == Durability::synced) (void)sync_directory(target.parent_path());
  return {};
}

StoreLock::StoreLock(int fd) : fd_(fd) {}

Result<StoreLock> lock_store(std::chrono::steady_clock::time_point deadline) {
  auto path = store_path();
  if (!path) return StoreLock(-1);
  const auto lock_file = with_suffix(*path, lock_suffix);
  StoreLock lock(
      ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
  if (!lock.fd_) return StoreLock(-1);
  // flock has no time limit of its own: ask without waiting, and again a
  // little later, the pause growing to a tenth of a second.
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) return StoreLock(-1);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return fail(std::string(store_busy));
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

Result<void> write_store(const Store& store) {
  auto path = store_path();
  if (!path) return fail(std::move(path.error()));
  auto text = store_file_text(store);
  if (!text) return fail(std::move(text.error()));
  return replace_file(*path, *text);
}

}  // namespace dorv::store

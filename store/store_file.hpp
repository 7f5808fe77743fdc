#pragma once

// File-level pieces of the store shared by the store's changes, its tests and
// its benchmark: atomic replacement and the read that also says whether an
// existing file could not be read as a store.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "store/store.hpp"

namespace dorv::store {

inline constexpr std::string_view temporary_suffix = ".tmp";
// The lock file beside the store that orders changes across processes.
inline constexpr std::string_view lock_suffix = ".lock";
// Where a store file that could not be read is kept before it is replaced.
inline constexpr std::string_view unreadable_suffix = ".unreadable";

enum class Durability {
  synced,    // the file and its directory are flushed to stable storage
  unsynced,  // only for measuring what the syncs cost
};

// Writes `bytes` to a new file `target` + ".tmp" (mode 0600; anything
// already at that name is removed first, and a link there is never
// followed), syncs it, renames it over `target` and syncs the directory.
// Failures up to the rename are the system's description of the error, and
// `target` is then unchanged; a failed directory sync is not reported.
[[nodiscard]] Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                        Durability durability = Durability::synced);

// The store as a change starts from it.
struct LoadedStore {
  Store store;
  // An existing regular file that did not read as a store: its bytes when
  // they could be read, so they can be kept before the file is replaced.
  bool unreadable = false;
  std::optional<std::string> unreadable_bytes;
};

// How long a change waits for another process's change to end.
inline constexpr std::chrono::milliseconds store_lock_wait{10'000};
// A change that waited that long in vain fails with this, changing nothing.
inline constexpr std::string_view store_busy = "Another Dorv is changing the instances; try again.";

// An exclusive lock on instances.json.lock, held while the object lives, so
// that the read-change-write of one process (the application, dorv-cmd, a
// second launch) never interleaves with another's. Where the lock file
// cannot be made, changes go ahead unlocked: the write reports real faults.
class StoreLock {
 public:
  explicit StoreLock(int fd);
  StoreLock(StoreLock&& other) noexcept = default;
  StoreLock& operator=(StoreLock&&) = delete;

 private:
  friend Result<StoreLock> lock_store(std::chrono::steady_clock::time_point deadline);
  FileDescriptor fd_;  // closing it releases the lock
};

// Waits for the lock until `deadline`, then fails with store_busy.
[[nodiscard]] Result<StoreLock> lock_store(std::chrono::steady_clock::time_point deadline);

// read_store, remembering whether an existing file is about to be lost.
[[nodiscard]] LoadedStore load_store();

// Keeps an unreadable store file beside the store as instances.json.unreadable
// (replacing an older one; mode 0600). Nothing to do for a store that read
// well.
[[nodiscard]] Result<void> keep_unreadable(const std::filesystem::path& store_file,
                                           const LoadedStore& loaded);

}  // namespace dorv::store

// Read-change-write of the store, one at a time within the process and, by a
// lock file, across processes. A change waits at most store_lock_wait for
// another to end; then it fails and changes nothing (no token either).

#include <algorithm>
#include <mutex>

#include "store/store_changes.hpp"
#include "store/store_file.hpp"

namespace dorv::store {
namespace {

std::timed_mutex& change_mutex() {
  static std::timed_mutex mutex;
  return mutex;
}

// Both locks, the process's own first, each waited on until the same
// deadline: at most store_lock_wait in all.
struct ChangeLock {
  std::unique_lock<std::timed_mutex> in_process;
  StoreLock across_processes;
};

Result<ChangeLock> lock_for_change() {
  const auto deadline = std::chrono::steady_clock::now() + store_lock_wait;
  std::unique_lock in_process(change_mutex(), deadline);
  if (!in_process.owns_lock()) return fail(std::string(store_busy));
  auto across_processes = lock_store(deadline);
  if (!across_processes) return fail(std::move(across_processes.error()));
  return ChangeLock{std::move(in_process), std::move(*across_processes)};
}

// The last step of every change: keep a store file that is about to be lost,
// then replace it. A copy that cannot be kept does not stop the change: the
// store would otherwise refuse every change for as long as the fault lasts.
Result<Store> commit(const LoadedStore& loaded, Store changed) {
  auto path = store_path();
  if (!path) return fail(std::move(path.error()));
  (void)keep_unreadable(*path, loaded);
  if (auto written = write_store(changed); !written) return fail(std::move(written.error()));
  return changed;
}

}  // namespace

Result<Store> save_instance(TokenVault& vault, Instance instance,
                            const std::optional<std::string>& token) {
  const auto locked = lock_for_change();
  if (!locked) return fail(locked.error());
  LoadedStore loaded = load_store();
  if (token) {
    if (!token->empty()) {
      if (auto stored = vault.store_token(instance.id, *token); !stored) {
        return fail(std::move(stored.error()));
      }
      instance.has_token = true;
    } else {
      // Only a vault that cannot be opened for this id is worth reporting; a
      // missing item or a failed deletion leaves nothing for the user to do.
      if (auto forgotten = vault.forget_token(instance.id);
          !forgotten && forgotten.error().starts_with(keychain_unavailable)) {
        return fail(std::move(forgotten.error()));
      }
      instance.has_token = false;
    }
  }
  Store changed = std::move(loaded.store);  // keep_unreadable needs only the rest
  auto same_id = std::ranges::find(changed.instances, instance.id, &Instance::id);
  if (same_id != changed.instances.end()) {
    *same_id = std::move(instance);
  } else {
    changed.instances.push_back(std::move(instance));
  }
  return commit(loaded, std::move(changed));
}

Result<Store> delete_instance(TokenVault& vault, const std::string& id) {
  const auto locked = lock_for_change();
  if (!locked) return fail(locked.error());
  LoadedStore loaded = load_store();
  Store changed = std::move(loaded.store);  // keep_unreadable needs only the rest
  std::erase_if(changed.instances, [&](const Instance& instance) { return instance.id == id; });
  if (changed.selected_id == id) changed.selected_id.reset();
  (void)vault.forget_token(id);  // every failure here is ignored
  return commit(loaded, std::move(changed));
}

Result<Store> select_instance(std::optional<std::string> id) {
  const auto locked = lock_for_change();
  if (!locked) return fail(locked.error());
  LoadedStore loaded = load_store();
  Store changed = std::move(loaded.store);  // keep_unreadable needs only the rest
  changed.selected_id = std::move(id);
  return commit(loaded, std::move(changed));
}

}  // namespace dorv::store

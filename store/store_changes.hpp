#pragma once

// The changes the page (and the sign-in flow) make to the store. Each reads
// the file, changes it, writes it back and gives the whole new store. Every
// read-change-write is serialised, within the process and across processes,
// so a change made from a worker thread (the save at the end of a sign-in) or
// by another process (dorv-cmd, a second launch) never silently undoes one
// made at the same moment.

#include <optional>
#include <string>

#include "store/store.hpp"
#include "store/vault.hpp"

namespace dorv::store {

// Adds or replaces (by id, in place) `instance`. A present non-empty token is
// stored in the vault first and sets hasToken; an empty token forgets it and
// clears hasToken; an absent token leaves the vault and hasToken alone.
[[nodiscard]] Result<Store> save_instance(TokenVault& vault, Instance instance,
                                          const std::optional<std::string>& token);

// Removes every instance with `id`, clears the selection if it was `id`, and
// forgets its token (whatever that gives).
[[nodiscard]] Result<Store> delete_instance(TokenVault& vault, const std::string& id);

// Sets the selection; the id is not compared with the list.
[[nodiscard]] Result<Store> select_instance(std::optional<std::string> id);

}  // namespace dorv::store

#pragma once

// The instance store: the ordered list of instances and the selected one, kept
// in one JSON file in the per-user configuration directory. Nothing is cached:
// every operation reads or replaces the whole file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace dorv::store {

inline constexpr std::string_view default_kind = "selfHosted";

struct Instance {
  std::string id;
  std::string name;
  std::string url;
  std::string kind{default_kind};
  bool has_token = false;  // "hasToken" on the wire
  friend bool operator==(const Instance&, const Instance&) = default;
};

struct Store {
  std::vector<Instance> instances;
  std::optional<std::string> selected_id;  // "selectedId" on the wire
  friend bool operator==(const Store&, const Store&) = default;
};

// The full path of instances.json; creates the configuration directory (and
// its parents) on every call.
[[nodiscard]] Result<std::filesystem::path> store_path();

// The stored store, or the empty store on any fault. Never fails.
[[nodiscard]] Store read_store();

// Replaces instances.json atomically.
[[nodiscard]] Result<void> write_store(const Store& store);

}  // namespace dorv::store

#pragma once

// The instance store: the ordered list of instances and the selected one, kept
// in one JSON file in the per-user configuration directory. Nothing is cached:
// every operation reads or replaces the whole file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace dorv::store {

inline constexpr std::string_view default_kind = "selfHosted";
inline constexpr std::string_view store_file_name = "instances.json";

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

// The records as JSON values, members in their fixed order.
[[nodiscard]] Json to_json(const Instance& instance);
[[nodiscard]] Json to_json(const Store& store);

// The bytes of instances.json: two-space indentation, no final line break.
// Fails only on text that is not UTF-8, with the serialiser's description.
[[nodiscard]] Result<std::string> store_file_text(const Store& store);
// The store as a command answers it: the same JSON, compact.
[[nodiscard]] std::string store_answer_text(const Store& store);

// Reads exactly one JSON value (white space around it allowed) as a Store.
// The failure is the JSON parser's or the reading rules' description.
[[nodiscard]] Result<Store> parse_store(std::string_view text);
// The same, read in place: the parser reads a few bytes past the text, so
// its capacity grows by as many when it lacks them, instead of the text
// being copied.
[[nodiscard]] Result<Store> parse_store(std::string& text);

// The full path of instances.json; creates the configuration directory (and
// its parents) on every call.
[[nodiscard]] Result<std::filesystem::path> store_path();

// The stored store, or the empty store on any fault. Never fails.
[[nodiscard]] Store read_store();

// Replaces instances.json atomically: the whole text goes to
// instances.json.tmp, is synced, and is renamed over the store, then the
// directory is synced. On failure instances.json is unchanged and the result
// is the system's own description of the error.
[[nodiscard]] Result<void> write_store(const Store& store);

}  // namespace dorv::store

namespace dorv {

// Reading rules of an instance given as an argument: unknown members ignored,
// a member given twice refused, wrong types refused; `id` and `name` required.
// (parse_store reads the file by the same rules.)
template <>
Result<store::Instance> decode<store::Instance>(const Json& value);

}  // namespace dorv

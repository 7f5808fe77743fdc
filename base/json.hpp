#pragma once

// JSON values and the reading rules shared by every record Dorv decodes
// (command arguments, the store file, tray lines): members are read in
// document order, unknown members are ignored, a known member given twice is
// refused, and failures are described in one short sentence.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace dorv {

// Objects keep their members in the order they were written.
using Json = nlohmann::ordered_json;

// A serialised JSON value, as answered to the page.
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};

// Parses exactly one JSON value with only white space around it (a NUL byte
// anywhere is refused). Objects keep
// every member in document order, repeated keys included, so that record
// readers can refuse a field given twice.
[[nodiscard]] Result<Json> parse_json(std::string_view text);

// Compact serialisation (no white space), UTF-8 written as it is.
[[nodiscard]] std::string dump_compact(const Json& value);
[[nodiscard]] JsonText json_text(const Json& value);

// "invalid type: integer `5`, expected a string"
[[nodiscard]] std::string invalid_type(const Json& value, std::string_view expected);

// Typed decoding of one value; the failure is the reader's description.
template <class T>
Result<T> decode(const Json& value);

template <>
Result<std::string> decode<std::string>(const Json& value);
template <>
Result<bool> decode<bool>(const Json& value);
template <>
Result<Json> decode<Json>(const Json& value);
template <>
Result<std::optional<std::string>> decode<std::optional<std::string>>(const Json& value);

// One member of a record: its name, whether it must be present, and how to
// read it into the record under construction.
struct Field {
  std::string_view name;
  bool required;
  std::function<Result<void>(const Json&)> read;
};

// A field read with decode<T> into `target`.
template <class T>
Field field(std::string_view name, T& target, bool required = true) {
  return Field{name, required, [&target](const Json& value) -> Result<void> {
                 auto decoded = decode<T>(value);
                 if (!decoded) return fail(std::move(decoded.error()));
                 target = std::move(*decoded);
                 return {};
               }};
}

// Reads an object into a record: members in document order, each known field
// at most once ("duplicate field `id`"), unknown members skipped, then the
// first absent required field ("missing field `id`"). A value that is not an
// object is "invalid type: …, expected struct {record}".
[[nodiscard]] Result<void> read_record(const Json& value, std::string_view record,
                                       std::initializer_list<Field> fields);

// Reads an array with `decode_item` for each element, stopping at the first
// failure.
template <class T>
Result<std::vector<T>> decode_array(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const auto& element : value) {
    auto item = decode<T>(element);
    if (!item) return fail(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace dorv

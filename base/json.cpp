#include "base/json.hpp"

#include <utility>

namespace dorv {
namespace {

using Members = std::vector<std::pair<const std::string, Json>>;
// An object's members while it is being read. The ordered map's own vector
// copies its members whenever it grows (its keys are const, so they cannot be
// moved), and a copy of a deeply nested member recurses once per level: a
// long enough file overflowed the stack. These pairs move instead, and go into
// the object once, into room reserved for them, when it ends.
using PendingMembers = std::vector<std::pair<std::string, Json>>;

// Builds the document from parser events, appending object members to the
// ordered map's underlying vector so that a repeated key stays visible.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Json& root) : root_(&root) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return add(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string& /*text*/) { return add(Json(v)); }
  bool string(std::string& v) { return add(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return add(Json(std::move(v))); }
  bool start_object(std::size_t /*elements*/) { return open(Json::object()); }
  bool start_array(std::size_t /*elements*/) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  // Puts a value into the innermost open container (or makes it the root).
  Json* place(Json value) {
    if (open_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    Level& parent = open_.back();
    if (parent.value->is_array()) {
      parent.value->push_back(std::move(value));
      return &parent.value->back();
    }
    parent.members.emplace_back(std::move(key_), std::move(value));
    return &parent.members.back().second;
  }
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    Json* placed = place(std::move(container));
    open_.push_back(Level{placed, {}});
    return true;
  }
  bool close() {
    Level& level = open_.back();
    if (level.value->is_object()) {
      auto& members = static_cast<Members&>(level.value->get_ref<Json::object_t&>());
      members.reserve(level.members.size());
      for (auto& [name, member] : level.members)
        members.emplace_back(std::move(name), std::move(member));
    }
    open_.pop_back();
    return true;
  }

  // An open container, and the members of an object so far.
  struct Level {
    Json* value;
    PendingMembers members;
  };

  Json* root_;
  std::vector<Level> open_;
  std::string key_;
  std::string error_;
};

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "a value of another kind";
  }
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  // The library's reader takes a NUL byte for the end of the text; JSON has
  // no place for one, so nothing after it may pass unseen.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("a NUL byte at " + std::to_string(nul) + " is not JSON");
  }
  Json root;
  DocumentBuilder builder(root);
  try {
    if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true)) {
      return fail(builder.error());
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return root;
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonText json_text(const Json& value) { return JsonText{dump_compact(value)}; }

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

template <>
Result<std::string> decode<std::string>(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

template <>
Result<bool> decode<bool>(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

template <>
Result<Json> decode<Json>(const Json& value) {
  return value;
}

template <>
Result<std::optional<std::string>> decode<std::optional<std::string>>(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = decode<std::string>(value);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Result<void> read_record(const Json& value, std::string_view record,
                         std::initializer_list<Field> fields) {
  if (!value.is_object()) return fail(invalid_type(value, "struct " + std::string(record)));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [name, member] : value.items()) {
    std::size_t index = 0;
    for (const Field& f : fields) {
      if (f.name == name) {
        if (seen[index]) return fail("duplicate field `" + std::string(f.name) + "`");
        seen[index] = true;
        if (auto read = f.read(member); !read) return read;
        break;
      }
      ++index;
    }
  }
  std::size_t index = 0;
  for (const Field& f : fields) {
    if (f.required && !seen[index]) return fail("missing field `" + std::string(f.name) + "`");
    ++index;
  }
  return {};
}

}  // namespace dorv

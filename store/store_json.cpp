// The store's JSON forms. The file and the answers are written straight from
// the records, in the JSON library's (nlohmann's) layout; the file is read by
// simdjson's document parser, which validates the whole text (UTF-8
// included) at a small fraction of the cost of building a library value, and
// the records are then taken from it by their reading rules: members in
// document order, unknown members ignored, a member given twice refused, a
// member of the wrong type refused, `id` and `name` required.

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "store/store.hpp"

namespace dorv {

template <>
Result<store::Instance> decode<store::Instance>(const Json& value) {
  store::Instance instance;
  auto read = read_record(
      value, "Instance",
      {field("id", instance.id), field("name", instance.name), field("url", instance.url, false),
       field("kind", instance.kind, false), field("hasToken", instance.has_token, false)});
  if (!read) return fail(std::move(read.error()));
  return instance;
}

template <>
Result<std::vector<store::Instance>> decode<std::vector<store::Instance>>(const Json& value) {
  return decode_array<store::Instance>(value);
}

}  // namespace dorv

namespace dorv::store {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
using Members = std::vector<std::pair<const std::string, Json>>;

// The JSON library's words for a value, so that a refusal reads the same as
// one of a command's arguments ("invalid type: integer `5`, expected a string").
std::string describe(element value) {
  switch (value.type()) {
    case element_type::NULL_VALUE: return "null";
    case element_type::BOOL: return "boolean `" + Json(bool(value)).dump() + "`";
    case element_type::INT64: return "integer `" + std::to_string(int64_t(value)) + "`";
    case element_type::UINT64: return "integer `" + std::to_string(uint64_t(value)) + "`";
    case element_type::DOUBLE: return "floating point `" + Json(double(value)).dump() + "`";
    case element_type::STRING: return "string " + Json(std::string(std::string_view(value))).dump();
    case element_type::ARRAY: return "sequence";
    case element_type::OBJECT: return "map";
  }
  return "a value of another kind";
}

Result<void> wrong_type(element value, std::string_view expected) {
  return fail("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<void> read_text(element value, std::string& out) {
  std::string_view text;
  if (value.get(text) != simdjson::SUCCESS) return wrong_type(value, "a string");
  out.assign(text);
  return {};
}

Result<void> read_flag(element value, bool& out) {
  if (value.get(out) != simdjson::SUCCESS) return wrong_type(value, "a boolean");
  return {};
}

Result<void> read_optional_text(element value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  return read_text(value, out.emplace());
}

// One record's members by index in `names`: each at most once, then the
// required ones present.
template <std::size_t N, class Read>
Result<void> read_members(element value, std::string_view record,
                          const std::array<std::string_view, N>& names, std::size_t required_count,
                          Read read) {
  simdjson::dom::object object;
  if (value.get(object) != simdjson::SUCCESS)
    return wrong_type(value, "struct " + std::string(record));
  std::array<bool, N> seen{};
  for (const auto member : object) {
    for (std::size_t i = 0; i < N; ++i) {
      if (member.key != names.at(i)) continue;
      if (seen.at(i)) return fail("duplicate field `" + std::string(names.at(i)) + "`");
      seen.at(i) = true;
      if (auto read_one = read(i, member.value); !read_one) return read_one;
      break;
    }
  }
  for (std::size_t i = 0; i < required_count; ++i) {
    if (!seen.at(i)) return fail("missing field `" + std::string(names.at(i)) + "`");
  }
  return {};
}

Result<void> read_instance(element value, Instance& instance) {
  static constexpr std::array<std::string_view, 5> names = {"id", "name", "url", "kind",
                                                            "hasToken"};
  return read_members(value, "Instance", names, 2, [&](std::size_t i, element member) {
    switch (i) {
      case 0: return read_text(member, instance.id);
      case 1: return read_text(member, instance.name);
      case 2: return read_text(member, instance.url);
      case 3: return read_text(member, instance.kind);
      default: return read_flag(member, instance.has_token);
    }
  });
}

Result<void> read_instances(element value, std::vector<Instance>& instances) {
  simdjson::dom::array array;
  if (value.get(array) != simdjson::SUCCESS) return wrong_type(value, "a sequence");
  instances.clear();
  instances.reserve(array.size());
  for (const element item : array) {
    if (auto read = read_instance(item, instances.emplace_back()); !read) return read;
  }
  return {};
}

// The store file's bytes are written by nlohmann with these settings; a
// text that is not UTF-8 is refused, not replaced.
Result<std::string> dump_strictly(const Json& value, int indent) {
  try {
    return value.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    // The library's own description, without its "[json.exception…] " tag.
    std::string_view what = e.what();
    if (const auto end_of_tag = what.find("] ");
        what.starts_with('[') && end_of_tag != std::string_view::npos) {
      what.remove_prefix(end_of_tag + 2);
    }
    return fail(std::string(what));
  }
}

}  // namespace

// The members go straight into the object's list: the ordered map's own
// insertion looks each key up first, which costs more than the rest of a
// large store's answer.
Json to_json(const Instance& instance) {
  Json value(Json::value_t::object);
  auto& members = static_cast<Members&>(value.get_ref<Json::object_t&>());
  members.reserve(5);
  members.emplace_back("id", instance.id);
  members.emplace_back("name", instance.name);
  members.emplace_back("url", instance.url);
  members.emplace_back("kind", instance.kind);
  members.emplace_back("hasToken", instance.has_token);
  return value;
}

Json to_json(const Store& store) {
  Json instances(Json::value_t::array);
  auto& items = instances.get_ref<Json::array_t&>();
  items.reserve(store.instances.size());
  for (const auto& instance : store.instances) items.push_back(to_json(instance));
  Json value(Json::value_t::object);
  auto& members = static_cast<Members&>(value.get_ref<Json::object_t&>());
  members.reserve(2);
  members.emplace_back("instances", std::move(instances));
  members.emplace_back("selectedId", store.selected_id ? Json(*store.selected_id) : Json(nullptr));
  return value;
}

namespace {

std::uint64_t eight_bytes_at(std::string_view text, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

// Whether any byte of the word is a control character, a quote or a
// backslash (each test: whether some byte is below a bound, or equal to a
// byte, without carries between bytes reaching the answer).
bool needs_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t high_bits = 0x8080808080808080;
  const auto below = [&](std::uint64_t w, std::uint64_t bound) {
    return (w - ones * bound) & ~w & high_bits;
  };
  return (below(word, 0x20) | below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1)) != 0;
}

// A JSON string as the JSON library writes UTF-8 text: the quote, the
// backslash and the control characters escaped (by name where JSON has one),
// every other byte as it is.
void append_quoted(std::string& out, std::string_view text) {
  constexpr std::string_view hex = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none of them needs an escape.
    while (i + 8 <= text.size() && !needs_escape(eight_bytes_at(text, i))) i += 8;
    if (i == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

// The store in the JSON library's layout, indented by two spaces or
// compact, written straight from the records: building the library's value
// for a large store costs several times the writing itself.
std::string write_store_json(const Store& store, bool indented) {
  const std::string_view line_break = indented ? "\n" : "";
  const std::string_view after_colon = indented ? " " : "";
  std::string out;
  out.reserve(64 + store.instances.size() * 160);
  // A line break and the indentation of `depth` levels, when indented.
  const auto new_line = [&](std::size_t depth) {
    out += line_break;
    if (indented) out.append(depth * 2, ' ');
  };
  const auto member = [&](std::string_view name, std::size_t depth) {
    new_line(depth);
    append_quoted(out, name);
    out += ':';
    out += after_colon;
  };
  const auto text_member = [&](std::string_view name, std::string_view text) {
    member(name, 3);
    append_quoted(out, text);
    out += ',';
  };
  out += '{';
  member("instances", 1);
  if (store.instances.empty()) {
    out += "[]";
  } else {
    out += '[';
    for (const auto& instance : store.instances) {
      if (&instance != &store.instances.front()) out += ',';
      new_line(2);
      out += '{';
      text_member("id", instance.id);
      text_member("name", instance.name);
      text_member("url", instance.url);
      text_member("kind", instance.kind);
      member("hasToken", 3);
      out += instance.has_token ? "true" : "false";
      new_line(2);
      out += '}';
    }
    new_line(1);
    out += ']';
  }
  out += ',';
  member("selectedId", 1);
  if (store.selected_id) {
    append_quoted(out, *store.selected_id);
  } else {
    out += "null";
  }
  new_line(0);
  out += '}';
  return out;
}

// Whether the written text is UTF-8, and so every text in the store: the
// rest is ASCII, and a closing quote ends any sequence a text leaves open.
// simdjson's validator (the reader's own) rather than base's byte-at-a-time
// one, which makes a save on 1,000 instances about a fifth slower.
bool is_utf8(const std::string& written) {
  return simdjson::validate_utf8(written.data(), written.size());
}

}  // namespace

// Text that is not UTF-8 goes through the JSON library, whose refusal (for
// the file) and replacement (for an answer) are the store's own.
Result<std::string> store_file_text(const Store& store) {
  auto written = write_store_json(store, true);
  if (!is_utf8(written)) return dump_strictly(to_json(store), 2);
  return written;
}

std::string store_answer_text(const Store& store) {
  auto written = write_store_json(store, false);
  if (!is_utf8(written)) return dump_compact(to_json(store));
  return written;
}

namespace {

// `text` is followed by at least the parser's padding of readable bytes.
Result<Store> parse_padded_store(std::string_view text) {
  // The JSON library has always let a store file start with a byte order mark.
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  // A parser per thread keeps its buffers warm between reads of the store.
  thread_local simdjson::dom::parser parser;
  element root;
  if (const auto error = parser.parse(text.data(), text.size(), false).get(root);
      error != simdjson::SUCCESS) {
    return fail(simdjson::error_message(error));
  }
  Store store;
  static constexpr std::array<std::string_view, 2> names = {"instances", "selectedId"};
  auto read = read_members(root, "Store", names, 0, [&](std::size_t i, element member) {
    return i == 0 ? read_instances(member, store.instances)
                  : read_optional_text(member, store.selected_id);
  });
  if (!read) return fail(std::move(read.error()));
  return store;
}

}  // namespace

Result<Store> parse_store(std::string_view text) {
  const simdjson::padded_string padded(text);
  return parse_padded_store(padded);
}

Result<Store> parse_store(std::string& text) {
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  return parse_padded_store(text);
}

}  // namespace dorv::store

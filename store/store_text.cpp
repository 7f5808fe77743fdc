// Writes a Store as JSON text directly, without building a JSON value first:
// listing a store of a thousand instances should cost little more than
// reading it. The layout and escaping are nlohmann's (the tests compare the
// two byte for byte): quotes, backslashes and control characters escaped,
// everything else written as UTF-8.

#include "store/store.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"
#include "store/plain_text.hpp"

namespace dorv::store {
namespace {

constexpr std::array<char, 16> hex_digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\u00";
      out += hex_digits[c >> 4];
      out += hex_digits[c & 0xF];
  }
}

// Appends the text escaped, without its quotation marks; the stretches
// between escapes go whole, not byte by byte.
void append_content(std::string& out, std::string_view text) {
  const char* end = text.data() + text.size();
  for (const char* at = text.data();;) {
    const char* special = find_special_byte<false>(at, end);
    out.append(at, static_cast<std::size_t>(special - at));
    if (special == end) return;
    append_escaped(out, static_cast<unsigned char>(*special));
    at = special + 1;
  }
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  append_content(out, text);
  out += '"';
}

// A line break and the deepest indentation the store's lines need (more
// than enough: the store's own members are at 2 spaces, instances at 4).
constexpr std::string_view line_break = "\n        ";

// The fixed text around an instance's values (each value's quotation marks
// included), in each layout: an instance is always at the same depth.
struct InstanceLayout {
  std::string_view before_id, before_name, before_url, before_kind, before_has_token, end;
  constexpr std::size_t size() const {
    return before_id.size() + before_name.size() + before_url.size() + before_kind.size() +
           before_has_token.size() + end.size();
  }
};
constexpr InstanceLayout compact_instance{
    .before_id = R"({"id":")",
    .before_name = R"(","name":")",
    .before_url = R"(","url":")",
    .before_kind = R"(","kind":")",
    .before_has_token = R"(","hasToken":)",
    .end = "}",
};
constexpr InstanceLayout indented_instance{
    .before_id = "{\n      \"id\": \"",
    .before_name = "\",\n      \"name\": \"",
    .before_url = "\",\n      \"url\": \"",
    .before_kind = "\",\n      \"kind\": \"",
    .before_has_token = "\",\n      \"hasToken\": ",
    .end = "\n    }",
};

// Writes with nlohmann's layout: compact when `indent` is 0, else (at 2) one
// member per line, `"name": value`, and `[]` for an empty array.
class Writer {
 public:
  Writer(int indent, std::size_t expected_size) : indent_(indent) { out_.reserve(expected_size); }

  void store(const Store& store) {
    open('{');
    member("instances");
    if (store.instances.empty()) {
      out_ += "[]";
    } else {
      open('[');
      bool first = true;
      for (const auto& instance : store.instances) {
        if (!first) out_ += ',';
        first = false;
        line();
        this->instance(instance);
      }
      close(']');
    }
    out_ += ',';
    member("selectedId");
    if (store.selected_id) {
      append_string(out_, *store.selected_id);
    } else {
      out_ += "null";
    }
    close('}');
  }

  std::string take() { return std::move(out_); }

 private:
  void instance(const Instance& instance) {
    const InstanceLayout& layout = indent_ > 0 ? indented_instance : compact_instance;
    out_ += layout.before_id;
    append_content(out_, instance.id);
    out_ += layout.before_name;
    append_content(out_, instance.name);
    out_ += layout.before_url;
    append_content(out_, instance.url);
    out_ += layout.before_kind;
    append_content(out_, instance.kind);
    out_ += layout.before_has_token;
    out_ += instance.has_token ? "true" : "false";
    out_ += layout.end;
  }
  void open(char bracket) {
    out_ += bracket;
    ++depth_;
  }
  void close(char bracket) {
    --depth_;
    line();
    out_ += bracket;
  }
  void member(std::string_view name) {
    line();
    out_ += '"';
    out_ += name;
    out_ += indent_ > 0 ? "\": " : "\":";
  }
  // A new line at the current depth (nothing in the compact form).
  void line() {
    if (indent_ == 0) return;
    out_ += line_break.substr(0, 1 + static_cast<std::size_t>(depth_ * indent_));
  }

  int indent_;
  int depth_ = 0;
  std::string out_;
};

// Room for the text, escapes aside, so that it is not copied as it grows.
std::size_t text_size(const Store& store, int indent) {
  const std::size_t per_instance = (indent > 0 ? indented_instance : compact_instance).size() + 8;
  std::size_t size = 64 + (store.selected_id ? store.selected_id->size() : 0);
  for (const auto& i : store.instances) {
    size += per_instance + i.id.size() + i.name.size() + i.url.size() + i.kind.size();
  }
  return size;
}

// Most texts are plain ASCII, which needs no closer look.
bool is_ascii(std::string_view text) {
  std::uint64_t seen = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    seen |= word;
  }
  for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
  return (seen & 0x8080808080808080u) == 0;
}

// The serialiser's failure for text that is not UTF-8, or nothing.
Result<void> check_utf8(const Store& store) {
  const auto valid = [](std::string_view text) { return is_ascii(text) || is_valid_utf8(text); };
  const auto failure = [](std::string_view text) -> Result<void> {
    const auto at = invalid_utf8_at(text);
    const auto byte = static_cast<unsigned char>(text[at]);
    return fail("invalid UTF-8 byte at index " + std::to_string(at) + ": 0x" +
                hex_digits[byte >> 4] + hex_digits[byte & 0xF]);
  };
  for (const auto& i : store.instances) {
    for (std::string_view text : {std::string_view(i.id), std::string_view(i.name),
                                  std::string_view(i.url), std::string_view(i.kind)}) {
      if (!valid(text)) return failure(text);
    }
  }
  if (store.selected_id && !valid(*store.selected_id)) return failure(*store.selected_id);
  return {};
}

std::string write(const Store& store, int indent) {
  Writer writer(indent, text_size(store, indent));
  writer.store(store);
  return writer.take();
}

}  // namespace

Result<std::string> store_file_text(const Store& store) {
  if (auto valid = check_utf8(store); !valid) return fail(std::move(valid.error()));
  return write(store, 2);
}

std::string store_answer_text(const Store& store) {
  if (!check_utf8(store)) return dump_compact(to_json(store));  // the JSON writer's replacement
  return write(store, 0);
}

}  // namespace dorv::store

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

// Appends the stretches between escapes whole, not byte by byte.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  const char* end = text.data() + text.size();
  for (const char* at = text.data();;) {
    const char* special = find_special_byte<false>(at, end);
    out.append(at, static_cast<std::size_t>(special - at));
    if (special == end) break;
    append_escaped(out, static_cast<unsigned char>(*special));
    at = special + 1;
  }
  out += '"';
}

// Writes with nlohmann's layout: compact when `indent` is 0, else one member
// per line, `"name": value`, and `[]` for an empty array.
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
    open('{');
    member("id");
    append_string(out_, instance.id);
    out_ += ',';
    member("name");
    append_string(out_, instance.name);
    out_ += ',';
    member("url");
    append_string(out_, instance.url);
    out_ += ',';
    member("kind");
    append_string(out_, instance.kind);
    out_ += ',';
    member("hasToken");
    out_ += instance.has_token ? "true" : "false";
    close('}');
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
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_ * indent_), ' ');
  }

  int indent_;
  int depth_ = 0;
  std::string out_;
};

std::size_t text_size(const Store& store) {
  std::size_t size = 64;
  for (const auto& i : store.instances) {
    size += 96 + i.id.size() + i.name.size() + i.url.size() + i.kind.size();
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

Result<void> check_utf8(const Store& store) {
  auto check = [](std::string_view text) -> Result<void> {
    if (is_ascii(text)) return {};
    const auto at = invalid_utf8_at(text);
    if (at == std::string_view::npos) return {};
    const auto byte = static_cast<unsigned char>(text[at]);
    return fail("invalid UTF-8 byte at index " + std::to_string(at) + ": 0x" +
                hex_digits[byte >> 4] + hex_digits[byte & 0xF]);
  };
  for (const auto& i : store.instances) {
    for (std::string_view text : {std::string_view(i.id), std::string_view(i.name),
                                  std::string_view(i.url), std::string_view(i.kind)}) {
      if (auto ok = check(text); !ok) return ok;
    }
  }
  if (store.selected_id) return check(*store.selected_id);
  return {};
}

std::string write(const Store& store, int indent) {
  Writer writer(indent, text_size(store));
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

#include "chart/chart_body.hpp"

#include <simdjson.h>

#include <cstdint>

#include "base/json.hpp"
#include "chart/contract.hpp"

namespace dorv::chart {
namespace {

constexpr const char* not_json = "The chart could not be read; the response was not JSON.";
constexpr std::string_view contract_key = "contract";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// Bodies up to this size leave the thread's parser as large as they made it
// (about fourteen bytes a byte of text, touched only as far as used).
constexpr std::size_t kept_parser_capacity = 1 << 20;

// Follows the JSON reader's events without keeping any value: it counts the
// open containers and remembers only the first top-level `contract` member.
// Nothing is kept per level beyond the reader's own bit per open container,
// so depth costs nothing; the reader's token buffer (and its error message)
// may grow to the length of the longest run of brackets and blanks.
class ContractReader {
 public:
  // What the contract check needs: an array for a body that is not an
  // object, else an object holding at most the `contract` member.
  [[nodiscard]] Json shell() const { return shell_; }
  [[nodiscard]] bool failed() const { return failed_; }

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string& /*text*/) { return scalar(Json(v)); }
  bool string(std::string& /*value*/) { return scalar(Json(nullptr)); }
  bool binary(Json::binary_t& /*value*/) { return scalar(Json(nullptr)); }
  bool start_object(std::size_t /*elements*/) { return open(true); }
  bool start_array(std::size_t /*elements*/) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    taking_contract_ = depth_ == 1 && !seen_contract_ && name == contract_key;
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*error*/) {
    failed_ = true;
    return false;
  }

 private:
  bool scalar(Json value) {
    if (taking_contract_) take(std::move(value));
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) shell_ = object ? Json::object() : Json::array();
    if (taking_contract_) take(Json(nullptr));  // a container declares no version
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  void take(Json value) {
    shell_[contract_key] = std::move(value);
    seen_contract_ = true;
    taking_contract_ = false;
  }

  Json shell_ = Json::array();
  std::size_t depth_ = 0;
  bool taking_contract_ = false;
  bool seen_contract_ = false;
  bool failed_ = false;
};

// The verdict on a padded body, parsed by `parser`.
Result<void> check_parsed(simdjson::dom::parser& parser, std::string_view body) {
  // A byte order mark is not JSON, but has always been let through.
  std::string_view text = body;
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  simdjson::dom::element root;
  const auto error = parser.parse(text.data(), text.size(), false).get(root);
  // Well formed, perhaps, but beyond the parser: an integer beyond 64 bits
  // (which the contract check must see as such) or nesting beyond its depth.
  if (error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR) {
    return check_chart_body_with_reader(body);
  }
  if (error != simdjson::SUCCESS) return fail(not_json);

  // What the contract check needs: the value itself when it is not an object,
  // else an object holding the first top-level `contract` member.
  simdjson::dom::object object;
  if (root.get(object) != simdjson::SUCCESS) return check_contract(Json::array());
  Json shell = Json::object();
  for (const auto member : object) {
    if (member.key != contract_key) continue;
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
    if (member.value.get(signed_value) == simdjson::SUCCESS) {
      shell[contract_key] = signed_value;
    } else if (member.value.get(unsigned_value) == simdjson::SUCCESS) {
      shell[contract_key] = unsigned_value;
    } else {
      shell[contract_key] = nullptr;  // any other kind of value declares no version
    }
    break;
  }
  return check_contract(shell);
}

}  // namespace

Result<void> check_chart_body_with_reader(std::string_view body) {
  // The library's reader takes a NUL byte for the end of the text.
  if (body.find('\0') != std::string_view::npos) return fail(not_json);
  ContractReader reader;
  try {
    if (!Json::sax_parse(body, &reader, nlohmann::detail::input_format_t::json, true) ||
        reader.failed()) {
      return fail(not_json);
    }
  } catch (const std::exception&) {
    return fail(not_json);
  }
  return check_contract(reader.shell());
}

Result<void> check_chart_body(std::string& body) {
  // The document parser reads a few bytes past the text: the HTTP client
  // reserves them already, so this does not move the body.
  body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
  // One parser per thread, its buffers kept for the next chart: charts from
  // one instance keep their size, and allocating (and first touching) the
  // buffers costs about as much as the parse itself. A chart far larger than
  // usual does not keep its buffers for the rest of the day.
  thread_local simdjson::dom::parser parser;
  auto verdict = check_parsed(parser, body);
  if (body.size() > kept_parser_capacity) {
    // Failing to shrink only keeps the larger buffers.
    [[maybe_unused]] const auto shrunk = parser.allocate(kept_parser_capacity);
  }
  return verdict;
}

}  // namespace dorv::chart

#include "chart/chart_body.hpp"

#include <simdjson.h>

#include "base/json.hpp"
#include "chart/contract.hpp"
#include "chart/json_scan.hpp"

namespace dorv::chart {
namespace {

constexpr const char* not_json = "The chart could not be read; the response was not JSON.";
constexpr std::string_view contract_key = "contract";

// Follows the JSON reader's events without keeping any value: it counts the
// open containers and remembers only the first top-level `contract` member.
// Nothing is kept per level beyond the reader's own bit per open container,
// so depth costs nothing; the reader's token buffer (and its error message)
// may grow to the length of the longest run of brackets and blanks.
class ContractReader {
 public:
  // What the contract check needs: an array for a body that is not an
  // object, else an object holding at most the `contract` member.
  Json shell() const { return shell_; }
  bool failed() const { return failed_; }

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return scalar(Json(v)); }
  bool string(std::string&) { return scalar(Json(nullptr)); }
  bool binary(Json::binary_t&) { return scalar(Json(nullptr)); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    taking_contract_ = depth_ == 1 && !seen_contract_ && name == contract_key;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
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

}  // namespace

Result<void> check_chart_body_with_reader(std::string_view body) {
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
  ContractScan whole;
  return check_chart_body(body, whole);
}

Result<void> check_chart_body(std::string& body, ContractScan& scan) {
  // simdjson's interface asks for padding after the text; the client
  // reserves it already, so this does not move the body.
  body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
  if (auto shell = scan.finish(body)) return check_contract(*shell);
  // Not well formed, or beyond what the scan vouches for alone: the JSON
  // reader's own verdict.
  return check_chart_body_with_reader(body);
}

}  // namespace dorv::chart

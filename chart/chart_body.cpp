#include "chart/chart_body.hpp"

#include <simdjson.h>

#include "base/json.hpp"
#include "chart/contract.hpp"

namespace dorv::chart {
namespace {

constexpr const char* not_json = "The chart could not be read; the response was not JSON.";

// The top-level `contract` member as the JSON reader would give it, in an
// object of its own, so that the contract check sees what it would see in
// the whole document.
Json contract_only(simdjson::dom::element document) {
  simdjson::dom::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) return Json::array();
  Json shell = Json::object();
  simdjson::dom::element contract;
  if (object.at_key("contract").get(contract) != simdjson::SUCCESS) return shell;
  switch (contract.type()) {
    case simdjson::dom::element_type::INT64:
      shell["contract"] = std::int64_t(contract.get_int64());
      break;
    case simdjson::dom::element_type::UINT64:
      shell["contract"] = std::uint64_t(contract.get_uint64());
      break;
    case simdjson::dom::element_type::DOUBLE:
      shell["contract"] = double(contract.get_double());
      break;
    default:
      shell["contract"] = nullptr;  // text, boolean, null, array or object: no version
      break;
  }
  return shell;
}

}  // namespace

Result<void> check_chart_body(std::string& body) {
  // The fast validator refuses a few texts the JSON reader takes (a leading
  // byte order mark, numbers beyond its range, very deep nesting): those get
  // the reader's own verdict.
  // A parser per check: its buffers grow with the document and would
  // otherwise stay allocated at the size of the largest chart ever read.
  simdjson::dom::parser parser;
  body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
  simdjson::dom::element document;
  if (parser.parse(body.data(), body.size(), false).get(document) == simdjson::SUCCESS) {
    return check_contract(contract_only(document));
  }
  auto parsed = parse_json(body);
  if (!parsed) return fail(not_json);
  return check_contract(*parsed);
}

}  // namespace dorv::chart

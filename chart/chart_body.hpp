#pragma once

// The checks a served chart body must pass before its bytes go to the page:
// one well-formed JSON text, and the contract check. The body is validated
// without building a document (charts are passed on as served), which keeps a
// large chart's read close to the cost of the transfer itself.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "chart/json_scan.hpp"

namespace dorv::chart {

// Fails with "The chart could not be read; the response was not JSON." or
// with the contract check's text. May grow the string's capacity (never its
// content) for the parser's padding.
[[nodiscard]] Result<void> check_chart_body(std::string& body);
// The same verdict, with `scan` having been given the body as it arrived.
[[nodiscard]] Result<void> check_chart_body(std::string& body, ContractScan& scan);

// The same verdict from the JSON reader's events alone, without building a
// document: its memory never grows with depth and stays within a small
// multiple of the body's length. The path for bodies the fast scan refuses
// or does not vouch for alone.
[[nodiscard]] Result<void> check_chart_body_with_reader(std::string_view body);

}  // namespace dorv::chart

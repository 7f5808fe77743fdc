#pragma once

// The checks a served chart body must pass before its bytes go to the page:
// one well-formed JSON text, and the contract check. The body is passed on as
// served; it is parsed once, by simdjson's document parser, only to check it.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dorv::chart {

// Fails with "The chart could not be read; the response was not JSON." or
// with the contract check's text. May grow the string's capacity (never its
// content) for the parser's padding.
[[nodiscard]] Result<void> check_chart_body(std::string& body);

// The same verdict from the JSON library's reader events, without building a
// document: for the well-formed texts the document parser cannot take (an
// integer beyond 64 bits, nesting deeper than its limit). Its memory never
// grows with depth and stays within a small multiple of the body's length.
[[nodiscard]] Result<void> check_chart_body_with_reader(std::string_view body);

}  // namespace dorv::chart

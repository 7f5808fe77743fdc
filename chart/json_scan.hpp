#pragma once

// One pass over a JSON text that checks it is well formed and finds the
// top-level `contract` member, without building a document or copying any
// string. simdjson's first stage indexes the tokens (and validates UTF-8,
// string termination and control characters); a small grammar walk over that
// index checks everything else. Memory: the index, four bytes per token at
// most, and one bit per open container.

#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace dorv::chart {

// What the contract check needs from a well-formed body: an array for a body
// that is not an object, else an object holding at most the first top-level
// `contract` member (a number as the JSON reader reads it; null for any other
// kind of value). Empty when the text is not well-formed JSON, or when the
// scan cannot vouch for it alone (a number near the range limit, a failed
// allocation): the JSON reader then decides.
[[nodiscard]] std::optional<Json> scan_contract(std::string_view body);

}  // namespace dorv::chart

#pragma once

#include "base/json.hpp"

namespace dorv::chart {

// The one chart contract this build reads.
inline constexpr std::int64_t supported_contract = 2;

// Accepts a chart whose top-level `contract` is the integer 2 and looks at
// nothing else. Fails with "That is not a Dorv chart; it declares no contract
// version." or "This chart is written for contract {n}; this build reads 2.
// Update Dorv."
[[nodiscard]] Result<void> check_contract(const Json& chart);

}  // namespace dorv::chart

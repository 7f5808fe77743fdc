#pragma once

#include <string_view>

#include "base/json.hpp"

namespace dorv::chart {

// The sample chart the Demo instance shows, as the program carries it:
// pretty-printed JSON, 3447 bytes with its final line break.
[[nodiscard]] std::string_view sample_chart_text();

// The `demo_chart` command: the sample chart, parsed. It fails only when the
// carried text cannot be parsed.
[[nodiscard]] Result<Json> demo_chart();

}  // namespace dorv::chart

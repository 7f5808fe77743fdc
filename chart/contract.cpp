/*
 * Judges a parsed chart by one member: it must be an object with an integer `contract`, and that
 * integer must equal the supported one.
 */
#include "chart/contract.hpp"

#include <limits>

namespace dorv::chart {

Result<void> check_contract(const Json& chart) {
  const auto no_contract = [] {
    return fail("That is not a Dorv chart; it declares no contract version.");
  };
  if (!chart.is_object()) return no_contract();
  const auto member = chart.find("contract");
  // Signed and unsigned integers both pass this test; 2.0, "2" and null do not.
  if (member == chart.end() || !member->is_number_integer()) return no_contract();

  // The reader keeps integers above the signed range as unsigned; those
  // declare no contract this build can name.
  std::int64_t contract = 0;
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    // Keeps the cast below lossless: 9223372036854775807 goes on to be named in the error, while
    // 9223372036854775808 counts as undeclared.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return no_contract();
    }
    contract = static_cast<std::int64_t>(value);
  } else {
    contract = member->get<std::int64_t>();
  }

  if (contract != supported_contract) {
    return fail("This chart is written for contract " + std::to_string(contract) +
                "; this build reads " + std::to_string(supported_contract) + ". Update Dorv.");
  }
  return {};
}

}  // namespace dorv::chart

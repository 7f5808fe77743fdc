/*
 * Drives the contract check with small JSON texts: each is parsed first, then the parsed value is
 * handed to the check, so a refusal comes from the check and not from the parser. A table pairs
 * each text with its exact failure sentence, and a second test shows that checking leaves the
 * value as it was.
 */
#include <gtest/gtest.h>

#include "chart/contract.hpp"

namespace dorv::chart {
namespace {

constexpr const char* no_contract = "That is not a Dorv chart; it declares no contract version.";

TEST(ContractCheck, AcceptsOnlyTheIntegerTwo) {
  struct Case {
    const char* chart;
    const char* failure;  // nullptr: accepted
  };
  // The integer 9223372036854775807 is still quoted back, while 9223372036854775808, one past the
  // signed 64-bit maximum, counts as no contract version at all. The same goes for 2.0 and 2e0:
  // equal to two, but not written as integers.
  const Case cases[] = {
      {R"({"contract":2})", nullptr},
      {R"({"zzz":{"x":[1]},"contract":2,"groups":"not even an array"})", nullptr},
      {R"({"contract":3})",
       "This chart is written for contract 3; this build reads 2. Update Dorv."},
      {R"({"contract":-1})",
       "This chart is written for contract -1; this build reads 2. Update Dorv."},
      {R"({"contract":0})",
       "This chart is written for contract 0; this build reads 2. Update Dorv."},
      {R"({"contract":9223372036854775807})",
       "This chart is written for contract 9223372036854775807; this build reads 2. Update Dorv."},
      {R"({"contract":-9223372036854775808})",
       "This chart is written for contract -9223372036854775808; this build reads 2. Update Dorv."},
      {R"({"contract":"2"})", no_contract},
      {R"({"contract":2.0})", no_contract},
      {R"({"contract":2e0})", no_contract},
      {R"({"contract":null})", no_contract},
      {R"({"contract":true})", no_contract},
      {R"({"contract":[2]})", no_contract},
      {R"({"version":2})", no_contract},
      {R"([{"contract":2}])", no_contract},
      {R"(2)", no_contract},
      {R"({"contract":9223372036854775808})", no_contract},
      {R"({"contract":18446744073709551616})", no_contract},
  };
  for (const auto& c : cases) {
    auto chart = parse_json(c.chart);
    ASSERT_TRUE(chart.has_value()) << c.chart;
    auto checked = check_contract(*chart);
    if (c.failure == nullptr) {
      EXPECT_TRUE(checked.has_value()) << c.chart << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.chart;
      EXPECT_EQ(checked.error(), c.failure) << c.chart;
    }
  }
}

TEST(ContractCheck, LeavesTheChartUnchanged) {
  const std::string text = R"({"b":1,"contract":2,"a":{"z":null,"y":[3,2,1]},"unknown":"kept"})";
  auto chart = parse_json(text);
  ASSERT_TRUE(check_contract(*chart).has_value());
  // The members stand as b, contract, a, so a parser or check that sorted keys would fail here
  // too.
  EXPECT_EQ(dump_compact(*chart), text);
}

}  // namespace
}  // namespace dorv::chart

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "chart/chart_body.hpp"
#include "chart/contract.hpp"

namespace dorv::chart {
namespace {

const std::string not_json = "The chart could not be read; the response was not JSON.";
const std::string no_contract = "That is not a Dorv chart; it declares no contract version.";

std::string written_for(const std::string& n) {
  return "This chart is written for contract " + n + "; this build reads 2. Update Dorv.";
}

// The verdict of the JSON reader and the contract check on a whole document,
// which the fast path must reproduce.
std::string reference_verdict(const std::string& body) {
  auto parsed = parse_json(body);
  if (!parsed) return not_json;
  auto accepted = check_contract(*parsed);
  return accepted ? "" : accepted.error();
}

TEST(ChartBody, GivesTheVerdictOfTheJsonReaderAndTheContractCheck) {
  struct Case {
    std::string body;
    std::string verdict;  // empty: accepted
  };
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  const Case cases[] = {
      {R"({"contract":2,"instance":{},"groups":[]})", ""},
      {" \n{\"zeta\":[1,2.5e3,\"\\u00e9\"],\"contract\":2}\n", ""},
      {"\xEF\xBB\xBF{\"contract\":2}", ""},
      {R"({"contract":2,"contract":3})", ""},
      {R"({"contract":3})", written_for("3")},
      {R"({"contract":-1})", written_for("-1")},
      {R"({"contract":"2"})", no_contract},
      {R"({"contract":2.0})", no_contract},
      {R"({"contract":2e0})", no_contract},
      {R"({"contract":null})", no_contract},
      {R"({"contract":true})", no_contract},
      {R"({"contract":[2]})", no_contract},
      {R"({"contract":18446744073709551615})", no_contract},
      {R"({"contract":9223372036854775807})", written_for("9223372036854775807")},
      {R"({"contract":123456789012345678901234567890})", no_contract},
      {R"({"contract":1e400})", not_json},
      {R"({"instance":{"contract":2}})", no_contract},
      {R"([{"contract":2}])", no_contract},
      {"2", no_contract},
      {deep, no_contract},
      {"", not_json},
      {"   ", not_json},
      {"<html>", not_json},
      {R"({"contract":2} {})", not_json},
      {R"({"contract":2,})", not_json},
      {"{\"contract\":2,\"s\":\"\xC3\x28\"}", not_json},
      {"{\"contract\":2,\"s\":\"a\x01\"}", not_json},
      {R"({"contract":02})", not_json},
  };
  for (const auto& c : cases) {
    std::string body = c.body;
    auto verdict = check_chart_body(body);
    EXPECT_EQ(verdict ? "" : verdict.error(), c.verdict) << c.body.substr(0, 80);
    EXPECT_EQ(c.verdict, reference_verdict(c.body)) << "reference: " << c.body.substr(0, 80);
    EXPECT_EQ(body, c.body) << "the body is left as served";
  }
}

}  // namespace
}  // namespace dorv::chart

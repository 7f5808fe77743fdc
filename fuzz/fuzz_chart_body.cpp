// The served chart's check on arbitrary bytes: its verdict is the one the JSON
// library's reader and the contract check give on their own, and the body it
// passes on is unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json.hpp"
#include "chart/chart_body.hpp"
#include "chart/contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  std::string body = original;
  const auto verdict = dorv::chart::check_chart_body(body);
  if (body != original) std::abort();

  const auto parsed = dorv::parse_json(original);
  const dorv::Result<void> expected =
      parsed ? dorv::chart::check_contract(*parsed)
             : dorv::fail("The chart could not be read; the response was not JSON.");
  if (verdict.has_value() != expected.has_value()) std::abort();
  if (!verdict && verdict.error() != expected.error()) std::abort();
  return 0;
}

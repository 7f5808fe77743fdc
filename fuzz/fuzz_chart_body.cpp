// The served chart's check on arbitrary bytes. Whatever path the check takes
// (the fast scan or the JSON reader), its verdict is the one the JSON reader
// and the contract check give on their own, and the body it passes on is
// unchanged. The scan never vouches for a text the reader refuses, and the
// body checked in pieces as it arrives gets the verdict of the whole.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json.hpp"
#include "chart/chart_body.hpp"
#include "chart/contract.hpp"
#include "chart/json_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  std::string body = original;
  const auto verdict = dorv::chart::check_chart_body(body);
  if (body != original) std::abort();

  const auto parsed = dorv::parse_json(original);
  const dorv::Result<void> expected =
      parsed ? dorv::chart::check_contract(*parsed)
             : dorv::fail("The chart could not be read; the response was not JSON.");
  if (!parsed && dorv::chart::scan_contract(original)) std::abort();
  if (verdict.has_value() != expected.has_value()) std::abort();
  if (!verdict && verdict.error() != expected.error()) std::abort();

  // Pieces and arrivals of a few bytes, sized by the input's length.
  dorv::chart::ContractScan scan(1 + size % 7, 8 + size % 29);
  const std::size_t step = 1 + size % 5;
  std::string received;
  received.reserve(size + 64);
  for (std::size_t at = 0; at < size; at += step) {
    received.append(original, at, step);
    scan.take(received);
  }
  const auto in_pieces = dorv::chart::check_chart_body(received, scan);
  if (received != original) std::abort();
  if (in_pieces.has_value() != verdict.has_value()) std::abort();
  if (!in_pieces && in_pieces.error() != verdict.error()) std::abort();
  return 0;
}

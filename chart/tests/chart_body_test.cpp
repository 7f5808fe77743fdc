#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/json.hpp"
#include "chart/chart_body.hpp"
#include "chart/contract.hpp"

// Heap bytes in use, and the most in use since the last reset. Counted only
// without AddressSanitizer, which brings its own allocator.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool heap_counted = false;
#else
constexpr bool heap_counted = true;
#endif
namespace {
std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const auto now = heap_in_use += malloc_usable_size(block);
  for (auto peak = heap_peak.load(); now > peak && !heap_peak.compare_exchange_weak(peak, now);) {
  }
  return block;
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  heap_in_use -= malloc_usable_size(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
#endif

namespace dorv::chart {
namespace {

// The most heap a call took beyond what was in use before it.
template <class F>
std::size_t heap_taken_by(F&& call) {
  const std::size_t before = heap_in_use;
  heap_peak = before;
  call();
  return heap_peak - before;
}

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
    auto by_reader = check_chart_body_with_reader(c.body);
    EXPECT_EQ(by_reader ? "" : by_reader.error(), c.verdict) << "reader: " << c.body.substr(0, 80);
    EXPECT_EQ(c.verdict, reference_verdict(c.body)) << "reference: " << c.body.substr(0, 80);
    EXPECT_EQ(body, c.body) << "the body is left as served";
  }
}

// Two million levels in four megabytes: the check builds no document, so
// its memory follows the body's length, never its depth.
TEST(ChartBody, DeepNestingIsCheckedInLittleMemory) {
  constexpr std::size_t depth = 2'000'000;
  struct Case {
    std::string body;
    std::string verdict;
  };
  const Case cases[] = {
      {std::string(depth, '[') + std::string(depth, ']'), no_contract},
      {"{\"contract\":2,\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}", ""},
      {"{\"contract\":2,\"deep\":" + std::string(depth, '['), not_json},
  };
  for (const auto& c : cases) {
    Result<void> verdict;
    const auto by_reader = heap_taken_by([&] { verdict = check_chart_body_with_reader(c.body); });
    EXPECT_EQ(verdict ? "" : verdict.error(), c.verdict);
    if (heap_counted) {
      EXPECT_LT(by_reader, 5 * c.body.size()) << "bytes taken by the reader's check";
    }

    std::string body = c.body;
    const auto whole = heap_taken_by([&] { verdict = check_chart_body(body); });
    EXPECT_EQ(verdict ? "" : verdict.error(), c.verdict);
    // The fast validator's buffers grow with the body's length, not its depth.
    if (heap_counted) {
      EXPECT_LT(whole, 16 * c.body.size()) << "bytes taken by the whole check";
    }
  }
}

}  // namespace
}  // namespace dorv::chart

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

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

struct Case {
  std::string body;
  std::string verdict;  // empty: accepted
};

// Well-formed and broken JSON at every kind of token.
std::vector<Case> verdict_cases() {
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  return {
      {R"({"contract":2,"instance":{},"groups":[]})", ""},
      {" \n{\"zeta\":[1,2.5e3,\"\\u00e9\"],\"contract\":2}\n", ""},
      {"\xEF\xBB\xBF{\"contract\":2}", ""},
      {"\xEF\xBB{\"contract\":2}", not_json},
      {R"({"contract":2,"contract":3})", ""},
      {R"({"contract":3})", written_for("3")},
      {R"({"contract":-1})", written_for("-1")},
      {R"({"contract":-0})", written_for("0")},
      {R"({"contract":"2"})", no_contract},
      {R"({"contract":2.0})", no_contract},
      {R"({"contract":2e0})", no_contract},
      {R"({"contract":null})", no_contract},
      {R"({"contract":true})", no_contract},
      {R"({"contract":[2]})", no_contract},
      {R"({"contract":{"v":2}})", no_contract},
      {R"({"contract":18446744073709551615})", no_contract},
      {R"({"contract":9223372036854775807})", written_for("9223372036854775807")},
      {R"({"contract":123456789012345678901234567890})", no_contract},
      {R"({"contract":1e400})", not_json},
      {R"({"contr\u0061ct":2})", ""},
      {R"({"contr\u0061ct":3,"contract":2})", written_for("3")},
      {R"({"instance":{"contract":2}})", no_contract},
      {R"({"instance":{"contract":2},"contract":2})", ""},
      {R"([{"contract":2}])", no_contract},
      {"2", no_contract},
      {R"("contract")", no_contract},
      {"null", no_contract},
      {deep, no_contract},
      {"{\"contract\":2,\"deep\":" + deep + "}", ""},
      // Escapes.
      {R"({"contract":2,"s":"\" \\ \/ \b \f \n \r \t \u00E9 \ud83d\ude00"})", ""},
      {R"({"contract":2,"\u00e9\"":"\\"})", ""},
      {R"({"contract":2,"s":"a\\"})", ""},
      {R"({"contract":2,"s":"\x"})", not_json},
      {R"({"contract":2,"s":"\u12G4"})", not_json},
      {R"({"contract":2,"s":"\u12"})", not_json},
      {R"({"contract":2,"s":"\udc00"})", not_json},
      {R"({"contract":2,"s":"\ud800"})", not_json},
      {R"({"contract":2,"s":"\ud800\u0041"})", not_json},
      {R"({"contract":2,"s":"\ud800\n"})", not_json},
      {R"({"contract":2,"\q":1})", not_json},
      // Numbers.
      {R"({"contract":2,"n":[0,-0,1.5,-2.25e-3,1E+2,1e299,1e-400,0.1e300]})", ""},
      {R"({"contract":2,"n":1e300})", ""},
      {R"({"contract":2,"n":1e309})", not_json},
      {"{\"contract\":2,\"n\":1" + std::string(400, '0') + "}", not_json},
      {R"({"contract":2,"n":-})", not_json},
      {R"({"contract":2,"n":1.})", not_json},
      {R"({"contract":2,"n":.5})", not_json},
      {R"({"contract":2,"n":1e})", not_json},
      {R"({"contract":2,"n":1e+})", not_json},
      {R"({"contract":2,"n":-01})", not_json},
      {R"({"contract":2,"n":+1})", not_json},
      {R"({"contract":2,"n":1x})", not_json},
      {R"({"contract":02})", not_json},
      // Literals.
      {R"({"contract":2,"b":[true,false,null]})", ""},
      {R"({"contract":2,"b":tru})", not_json},
      {R"({"contract":2,"b":truex})", not_json},
      {R"({"contract":2,"b":nul})", not_json},
      {R"({"contract":2,"b":True})", not_json},
      // Structure.
      {"", not_json},
      {"   ", not_json},
      {"<html>", not_json},
      {R"({"contract":2} {})", not_json},
      {R"({"contract":2}])", not_json},
      {R"({"contract":2,})", not_json},
      {R"({"contract":2,"a":[1,]})", not_json},
      {R"({"contract":2,"a":[1 2]})", not_json},
      {R"({"contract":2 "a":1})", not_json},
      {R"({"contract" 2})", not_json},
      {R"({"contract"::2})", not_json},
      {R"({"contract":2,1:2})", not_json},
      {R"({"contract":2,"a":{"b"}})", not_json},
      {R"({"contract":2,"a":[}])", not_json},
      {R"({"contract":2,"a":[1})", not_json},
      {R"({"contract":2,"a":"b"c})", not_json},
      {R"({"contract":2,"a":"b)", not_json},
      {R"("unclosed)", not_json},
      {R"("unclosed\")", not_json},
      {R"(1"a")", not_json},
      {R"("a"1)", not_json},
      {R"({"contract":2,"a"x:1})", not_json},
      {R"({"contract":2)", not_json},
      {R"({"contract":2,"a":[,1]})", not_json},
      {R"({,"contract":2})", not_json},
      {R"([1,2]3)", not_json},
      {"{\"contract\":2}\f", not_json},
      // A NUL byte after the document is not white space.
      {std::string("{\"contract\":2}\0<html>", 21), not_json},
      {"{\"contract\":2,\"s\":\"\xC3\x28\"}", not_json},
      {"{\"contract\":2,\"s\":\"a\x01\"}", not_json},
      {"{\"contract\":2,\"s\":\"a\x7F\"}", ""},
      {"{\"contract\":2,\"\xE2\x82\xAC\":1}", ""},
      {"{\"contract\":2,\"a\":\x01}", not_json},
      {"{\"contract\":2}\xEF\xBB\xBF", not_json},
      // Integers of up to eight bytes are checked a word at a time.
      {R"({"contract":2,"n":[0,-0,7,-7,12345678,-1234567,123456789,-12345678,10,-10],"m":1})", ""},
      {R"({"contract":2,"n":[00],"padding":"........"})", not_json},
      {R"({"contract":2,"n":[-01],"padding":"........"})", not_json},
      {R"({"contract":2,"n":[-],"padding":"........"})", not_json},
      {R"({"contract":2,"n":[0-1],"padding":"........"})", not_json},
      {R"({"contract":2,"n":[1-],"padding":"........"})", not_json},
      {R"({"contract":2,"n":[--1],"padding":"........"})", not_json},
      {R"({"contract":2,"n":[1234567/],"padding":"........"})", not_json},
      {R"({"contract":2,"n":[12:4],"padding":"........"})", not_json},
      // A NUL byte is nowhere JSON, not even after the document.
      {std::string("{\"contract\":2}\0garbage", 23), not_json},
      {std::string("{\"contract\":2}\0", 15), not_json},
      {std::string("{\"contract\":2,\"s\":\"a\0b\"}", 22), not_json},
      {std::string("\0{\"contract\":2}", 15), not_json},
  };
}

TEST(ChartBody, GivesTheVerdictOfTheJsonReaderAndTheContractCheck) {
  for (const auto& c : verdict_cases()) {
    std::string body = c.body;
    auto verdict = check_chart_body(body);
    EXPECT_EQ(verdict ? "" : verdict.error(), c.verdict) << c.body.substr(0, 80);
    auto by_reader = check_chart_body_with_reader(c.body);
    EXPECT_EQ(by_reader ? "" : by_reader.error(), c.verdict) << "reader: " << c.body.substr(0, 80);
    EXPECT_EQ(c.verdict, reference_verdict(c.body)) << "reference: " << c.body.substr(0, 80);
    EXPECT_EQ(body, c.body) << "the body is left as served";
  }
}

// A chart holding every kind of token, cut short and with single bytes
// removed or changed at every position.
std::vector<std::string> broken_copies_of_a_chart() {
  const std::string chart =
      R"({"contract":2,"instance":{"generated_at":"2026-07-29T14:37:00Z","runs":3},)"
      R"("totals":[{"label":"downloads \u00e9\"x\"","value":-12.5e-1}],)"
      R"("groups":[{"source":"npm, yarn","readings":[{"package":"left-pad","series":[1,20,300],)"
      R"("held_since":null,"live":true,"note":"a\\b\/c\ud83d\ude00"}]}],"empty":{},"none":[]})";
  const std::string replacements("\"\\{}[]:,0-.eE+tfnu \x01\xC3", 22);
  std::vector<std::string> variants = {chart};
  for (std::size_t at = 0; at < chart.size(); ++at) {
    variants.push_back(chart.substr(0, at));
    variants.push_back(chart.substr(0, at) + chart.substr(at + 1));
    for (const char r : replacements) {
      std::string changed = chart;
      changed[at] = r;
      variants.push_back(std::move(changed));
    }
  }
  return variants;
}

// The check gives the reader's verdict on each broken copy.
TEST(ChartBody, BrokenCopiesOfAChartGetTheReadersVerdict) {
  const auto variants = broken_copies_of_a_chart();
  ASSERT_EQ(reference_verdict(variants.front()), "");
  std::size_t checked = 0;
  for (const auto& variant : variants) {
    const std::string expected = reference_verdict(variant);
    std::string body = variant;
    const auto verdict = check_chart_body(body);
    ASSERT_EQ(verdict ? "" : verdict.error(), expected) << variant;
    ++checked;
  }
  EXPECT_GT(checked, 5000U);
}

// Two million levels in four megabytes: beyond the document parser's depth,
// the reader's check builds no document, so its memory follows the body's
// length, never its depth.
TEST(ChartBody, DeepNestingIsCheckedInLittleMemory) {
  constexpr std::size_t depth = 2'000'000;
  std::string flat = "{\"contract\":2,\"n\":[0";
  while (flat.size() < 5'000'000) flat += ",0";
  flat += "]}";
  const Case cases[] = {
      {std::string(depth, '[') + std::string(depth, ']'), no_contract},
      {flat, ""},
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
    // The document parser's buffers (a tape of eight bytes, a token index of
    // four and a string buffer of two a byte of text) follow the body's
    // length too; the copy here has no padding yet, so it is copied once more.
    if (heap_counted) {
      EXPECT_LT(whole, 18 * c.body.size()) << "bytes taken by the whole check";
    }
  }
}

}  // namespace
}  // namespace dorv::chart

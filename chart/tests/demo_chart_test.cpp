/*
 * Holds the built-in sample chart to its fixture file and to the values a reader of it expects.
 * The raw text is compared first, then the parsed chart is walked by group and reading, and last
 * two separate calls are compared through their compact dumps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "chart/demo_chart.hpp"

namespace dorv::chart {
namespace {

// Binary mode keeps newlines as stored. A file that cannot be opened gives an empty string, so the
// comparison fails instead of passing unnoticed.
std::string read_fixture(const char* name) {
  const char* source = std::getenv("DORV_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/chart/tests/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(SampleChart, IsTheCarriedTextByteForByte) {
  const auto text = sample_chart_text();
  EXPECT_EQ(text.size(), 3447U);
  EXPECT_EQ(text.back(), '\n');
  // The raw string looks for the six characters of the escape, backslash to 7; once parsed, the
  // same name holds the two UTF-8 bytes C2 B7.
  EXPECT_NE(text.find(R"("sample data \u00b7 not a real instance")"), std::string_view::npos);
  EXPECT_EQ(std::string(text), read_fixture("sample_chart.json"));
}

TEST(DemoChart, AnswersTheSampleParsedInItsOwnOrder) {
  auto chart = demo_chart();
  ASSERT_TRUE(chart.has_value()) << chart.error();
  EXPECT_EQ((*chart)["contract"], 2);
  EXPECT_EQ((*chart)["instance"]["name"], "sample data \xc2\xb7 not a real instance");
  EXPECT_EQ((*chart)["instance"]["runs_recorded"], 268);

  const auto& groups = (*chart)["groups"];
  ASSERT_EQ(groups.size(), 5U);
  std::vector<std::string> sources;
  std::size_t readings = 0;
  for (const auto& g : groups) {
    sources.push_back(g["source"]);
    readings += g["readings"].size();
  }
  EXPECT_EQ(sources,
            (std::vector<std::string>{"npm", "PyPI", "Docker Hub", "crates.io", "Homebrew"}));
  EXPECT_EQ(readings, 8U);

  // Members of a reading stand in their documented order, nulls written out.
  const auto& dead = groups[0]["readings"][2];
  std::vector<std::string> keys;
  // items() walks members in stored order, so this catches sorted or dropped keys.
  for (const auto& [key, _] : dead.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"package", "metric", "state", "value", "delta",
                                            "series", "note"}));
  EXPECT_TRUE(dead["value"].is_null());
  EXPECT_EQ(groups[2]["readings"][0]["delta"], 48);
  EXPECT_EQ(groups[3]["readings"][0]["total_downloads"], 12640);
  EXPECT_EQ(groups[4]["readings"][0]["quarter_installs"], 731);
}

TEST(DemoChart, IsTheSameOnEveryCall) {
  EXPECT_EQ(dump_compact(*demo_chart()), dump_compact(*demo_chart()));
}

}  // namespace
}  // namespace dorv::chart

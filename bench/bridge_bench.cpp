// Dispatching demo_chart end to end through the command table: argument
// decoding, parsing the carried sample and serialising the answer. The
// baseline is a plain parse-and-dump of the same text, measured in the same run.
#include <benchmark/benchmark.h>

#include <optional>

#include "app/bridge.hpp"
#include "chart/demo_chart.hpp"
#include "store/vault.hpp"

namespace {

void BM_DispatchDemoChart(benchmark::State& state) {
  dorv::Runtime runtime{1};
  dorv::QueueLoop loop;
  std::unique_ptr<dorv::store::TokenVault> vault = dorv::store::make_token_vault();
  dorv::app::App app{runtime, loop, *vault};
  const auto table = dorv::app::application_commands();
  const auto args = dorv::Json::object();
  for (auto _ : state) {
    std::optional<dorv::app::Answer> answer;
    table.dispatch(app, "demo_chart", args, [&](dorv::app::Answer a) { answer = std::move(a); });
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DispatchDemoChart);

void BM_BaselineParseAndDump(benchmark::State& state) {
  const auto text = dorv::chart::sample_chart_text();
  for (auto _ : state) {
    auto dumped = nlohmann::ordered_json::parse(text).dump();
    benchmark::DoNotOptimize(dumped);
  }
}
BENCHMARK(BM_BaselineParseAndDump);

}  // namespace

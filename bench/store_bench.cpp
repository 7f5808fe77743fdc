// The store on a list of 1,000 instances: save_instance with and without the
// file and directory syncs (what durability costs) and against the synced
// file replacement alone, and list_instances against a plain read of the same
// file's bytes and against an empty store. Ratios are printed at the end,
// against baselines measured in the same run.
//
// The commands run on the table's serial worker: CPU figures are the whole
// process's. Runs in a temporary XDG_CONFIG_HOME; no token is passed, so the keychain is
// never touched.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "app/bridge.hpp"
#include "store/store_file.hpp"
#include "store/vault.hpp"

namespace {

constexpr int store_size = 1000;

dorv::store::Instance numbered(int n) {
  const auto text = std::to_string(n);
  return {std::string("00000000-0000-4000-8000-").append(text), std::string("Box ").append(text),
          std::string("https://box-").append(text).append(".example/dorv.json"), "selfHosted",
          n % 2 == 0};
}

struct Fixture {
  std::filesystem::path root;
  dorv::Runtime runtime{1};
  dorv::QueueLoop loop;
  std::unique_ptr<dorv::store::TokenVault> vault = dorv::store::make_token_vault();
  dorv::app::App app{runtime, loop, *vault};
  dorv::app::CommandTable table = dorv::app::application_commands();
  dorv::Json save_args;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dorv-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    dorv::store::Store store;
    for (int n = 0; n < store_size; ++n) store.instances.push_back(numbered(n));
    if (!dorv::store::write_store(store)) std::abort();
    save_args = dorv::Json{{"instance", dorv::store::to_json(numbered(store_size / 2))}};
  }
  ~Fixture() { std::filesystem::remove_all(root); }

  dorv::app::Answer call(std::string_view name, const dorv::Json& args) {
    std::optional<dorv::app::Answer> answer;
    table.dispatch(app, name, args, [&](dorv::app::Answer a) { answer = std::move(a); });
    loop.run_until([&] { return answer.has_value(); });  // answered from the serial worker
    if (!*answer) std::abort();
    return *answer;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SaveInstance(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.call("save_instance", f.save_args));
}
BENCHMARK(BM_SaveInstance)->Unit(benchmark::kMillisecond);

// The same steps as save_instance (read, replace in place, serialise, replace
// the file atomically, answer), without the two syncs.
void BM_SaveInstanceUnsynced(benchmark::State& state) {
  auto& f = fixture();
  const auto path = *dorv::store::store_path();
  const auto instance = numbered(store_size / 2);
  for (auto _ : state) {
    auto store = dorv::store::read_store();
    store.instances[store_size / 2] = instance;
    auto written = dorv::store::replace_file(path, *dorv::store::store_file_text(store),
                                             dorv::store::Durability::unsynced);
    if (!written) std::abort();
    benchmark::DoNotOptimize(dorv::store::store_answer_text(store));
  }
  (void)f;
}
BENCHMARK(BM_SaveInstanceUnsynced)->Unit(benchmark::kMillisecond);

void BM_ListInstances(benchmark::State& state) {
  auto& f = fixture();
  const auto args = dorv::Json::object();
  for (auto _ : state) benchmark::DoNotOptimize(f.call("list_instances", args));
}
BENCHMARK(BM_ListInstances)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Baseline: list_instances on an empty store (no file) in its own folder.
void BM_ListInstancesEmpty(benchmark::State& state) {
  auto& f = fixture();
  const std::string full = std::getenv("XDG_CONFIG_HOME");
  const auto empty = f.root / "empty";
  std::filesystem::create_directories(empty);
  setenv("XDG_CONFIG_HOME", empty.c_str(), 1);
  const auto args = dorv::Json::object();
  for (auto _ : state) benchmark::DoNotOptimize(f.call("list_instances", args));
  setenv("XDG_CONFIG_HOME", full.c_str(), 1);
}
BENCHMARK(BM_ListInstancesEmpty)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Baseline: the synced replacement of the file alone, with its text ready.
void BM_FileSyncAlone(benchmark::State& state) {
  fixture();
  const auto path = *dorv::store::store_path();
  const auto text = *dorv::store::store_file_text(dorv::store::read_store());
  for (auto _ : state) {
    if (!dorv::store::replace_file(path, text, dorv::store::Durability::synced)) std::abort();
  }
}
BENCHMARK(BM_FileSyncAlone)->Unit(benchmark::kMillisecond);

// save_instance and the synced replacement alone, one of each in every
// iteration: the disk's pace changes by the second on a shared machine, and
// alternating lets both see the same. The ratio of the medians is the figure.
void BM_SaveAgainstFileSyncAlone(benchmark::State& state) {
  auto& f = fixture();
  const auto path = *dorv::store::store_path();
  const auto text = *dorv::store::store_file_text(dorv::store::read_store());
  std::vector<double> save, sync;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f.call("save_instance", f.save_args));
    const auto saved = std::chrono::steady_clock::now();
    if (!dorv::store::replace_file(path, text, dorv::store::Durability::synced)) std::abort();
    const auto synced = std::chrono::steady_clock::now();
    save.push_back(std::chrono::duration<double>(saved - start).count());
    sync.push_back(std::chrono::duration<double>(synced - saved).count());
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["save_ms"] = median(save) * 1e3;
  state.counters["sync_ms"] = median(sync) * 1e3;
}
BENCHMARK(BM_SaveAgainstFileSyncAlone)->Unit(benchmark::kMillisecond);

// Baseline: only reading the file's bytes.
void BM_ReadFileBytes(benchmark::State& state) {
  fixture();
  const auto path = *dorv::store::store_path();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    benchmark::DoNotOptimize(bytes.str());
  }
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds, cpu_seconds, counters;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      // By function name: a name with options (".../process_time") would miss.
      const std::string& function = run.run_name.function_name;
      seconds[function] = run.GetAdjustedRealTime() / unit;
      cpu_seconds[function] = run.GetAdjustedCPUTime() / unit;
      for (const auto& [name, counter] : run.counters) counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& s = reporter.seconds;
  auto& cpu = reporter.cpu_seconds;
  if (s.contains("BM_SaveInstance") && s.contains("BM_SaveInstanceUnsynced")) {
    std::cout << "save_instance on " << store_size << " instances: " << s["BM_SaveInstance"] * 1e3
              << " ms synced, " << s["BM_SaveInstanceUnsynced"] * 1e3 << " ms without syncs ("
              << s["BM_SaveInstance"] / s["BM_SaveInstanceUnsynced"] << "x)\n";
  }
  if (s.contains("BM_ListInstances") && s.contains("BM_ReadFileBytes")) {
    std::cout << "list_instances on " << store_size << " instances: " << s["BM_ListInstances"] * 1e6
              << " us (" << cpu["BM_ListInstances"] * 1e6 << " us of CPU), "
              << cpu["BM_ListInstances"] / cpu["BM_ReadFileBytes"]
              << "x the CPU of a plain read of the file's bytes\n";
  }
  auto& c = reporter.counters;
  if (c.contains("save_ms") && c.contains("sync_ms")) {
    std::cout << "save_instance over the synced file replacement alone, alternating: "
              << c["save_ms"] << " ms against " << c["sync_ms"]
              << " ms, medians: " << c["save_ms"] / c["sync_ms"] << "x (goal <= 2)\n";
  }
  if (s.contains("BM_ListInstances") && s.contains("BM_ListInstancesEmpty")) {
    std::cout << "list_instances on " << store_size << " instances over an empty store: "
              << (cpu["BM_ListInstances"] - cpu["BM_ListInstancesEmpty"]) * 1e3
              << " ms of CPU more (goal <= 1 ms)\n";
  }
  benchmark::Shutdown();
  return 0;
}

// Rebuilding the status item's menu for 50 readings, the page's largest
// regular update: the whole main-thread cost of an `update_tray` call
// (argument decoding, the menu model, the native menu handed to the
// indicator and its D-Bus export drained from the main loop). The baseline,
// measured in the same run, is a plain GtkMenu of the same items built and
// destroyed without any indicator.
//
// Needs a display and a session bus; with a stand-in panel the indicator
// exports its menu directly, without one it uses its widget fallback:
//   tests/support/desktop-session.sh --display -- bash -c '/usr/bin/python3
//     tray/tests/fake_watcher.py & sleep 1; build/bench/tray_menu_bench'
//   tests/support/desktop-session.sh --display -- build/bench/tray_menu_bench
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "app/bridge.hpp"
#include "store/vault.hpp"
#include "tray/carried_icons.hpp"
#include "tray/indicator.hpp"

namespace {

constexpr int readings = 50;

dorv::Json update_args() {
  dorv::Json lines = dorv::Json::array();
  for (int i = 0; i < readings; ++i) {
    std::string package = "package-";
    package.append(std::to_string(i));
    std::string trail;
    if (i % 3 != 0) trail.append("+").append(std::to_string(i));
    lines.push_back(
        {{"package", package}, {"value", std::to_string(1000 + i * 37)}, {"trail", trail}});
  }
  return dorv::Json{{"title", "Demo \u00b7 last run 14:37"}, {"lines", lines}};
}

long resident_kib() {
  long pages_total = 0, pages_resident = 0;
  std::ifstream statm("/proc/self/statm");
  if (!(statm >> pages_total >> pages_resident)) pages_resident = 0;
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void drain_main_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

dorv::tray::TrayHost* indicator = nullptr;

void BM_UpdateTrayOnIndicator(benchmark::State& state) {
  dorv::Runtime runtime{1};
  dorv::QueueLoop loop;
  std::unique_ptr<dorv::store::TokenVault> vault = dorv::store::make_token_vault();
  dorv::app::App app{runtime, loop, *vault, nullptr, indicator};
  const auto table = dorv::app::application_commands();
  const auto args = update_args();
  const long rss_before = resident_kib();
  for (auto _ : state) {
    std::optional<dorv::app::Answer> answer;
    table.dispatch(app, "update_tray", args, [&](dorv::app::Answer a) { answer = std::move(a); });
    drain_main_loop();
    if (!answer || !*answer) state.SkipWithError("update_tray failed");
  }
  // Menus replaced must not pile up: the growth per thousand updates.
  state.counters["rss_kib_per_1000"] = 1000.0 * static_cast<double>(resident_kib() - rss_before) /
                                       static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateTrayOnIndicator)->Unit(benchmark::kMicrosecond);

void BM_UpdateTrayWithoutStatusItem(benchmark::State& state) {
  dorv::Runtime runtime{1};
  dorv::QueueLoop loop;
  std::unique_ptr<dorv::store::TokenVault> vault = dorv::store::make_token_vault();
  dorv::app::App app{runtime, loop, *vault};
  const auto table = dorv::app::application_commands();
  const auto args = update_args();
  for (auto _ : state) {
    std::optional<dorv::app::Answer> answer;
    table.dispatch(app, "update_tray", args, [&](dorv::app::Answer a) { answer = std::move(a); });
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_UpdateTrayWithoutStatusItem)->Unit(benchmark::kMicrosecond);

void BM_BaselinePlainGtkMenu(benchmark::State& state) {
  const auto lines = dorv::decode<std::vector<dorv::tray::TrayLine>>(update_args()["lines"]);
  const auto menu = dorv::tray::build_tray_menu("Demo", *lines);
  for (auto _ : state) {
    GtkWidget* native = gtk_menu_new();
    for (const auto& item : menu.items) {
      GtkWidget* widget = item.kind == dorv::tray::ItemKind::separator
                              ? gtk_separator_menu_item_new()
                              : gtk_menu_item_new_with_label(item.label.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      gtk_menu_shell_append(GTK_MENU_SHELL(native), widget);
      gtk_widget_show(widget);
    }
    gtk_widget_destroy(native);
    drain_main_loop();
  }
}
BENCHMARK(BM_BaselinePlainGtkMenu)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "tray_menu_bench needs a display\n");
    return 1;
  }
  auto host = dorv::tray::create_indicator(dorv::tray::carried_icons(),
                                           dorv::tray::build_tray_menu("Dorv", {}), {});
  if (!host) {
    std::fprintf(stderr, "tray_menu_bench: %s\n", host.error().c_str());
    return 1;
  }
  indicator = host->get();
  // Give a panel, if there is one, time to take the item.
  const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

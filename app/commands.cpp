// The application's command table: one entry per command, in table order.
// Each entry names its arguments in decoding order and runs its body
// immediately (on the thread that delivered the request) or in the background.

#include "app/bridge.hpp"
#include "chart/demo_chart.hpp"

namespace dorv::app {

CommandTable application_commands() {
  return CommandTable({
      immediate("demo_chart", [](App&) -> Answer {
        auto chart = chart::demo_chart();
        if (!chart) return fail(std::move(chart.error()));
        return json_text(*chart);
      }),
  });
}

}  // namespace dorv::app

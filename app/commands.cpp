// The application's command table: one entry per command, in table order.
// Each entry names its arguments in decoding order and runs its body
// immediately (on the thread that delivered the request) or in the background.

#include "app/bridge.hpp"
#include "chart/demo_chart.hpp"
#include "tray/update.hpp"

namespace dorv::app {

CommandTable application_commands() {
  return CommandTable({
      immediate("demo_chart", [](App&) -> Answer {
        auto chart = chart::demo_chart();
        if (!chart) return fail(std::move(chart.error()));
        return json_text(*chart);
      }),
      immediate(
          "update_tray",
          [](App& app, std::string title, std::vector<tray::TrayLine> lines) -> Answer {
            if (auto updated = tray::update_tray(app.tray, title, lines); !updated) {
              return fail(std::move(updated.error()));
            }
            return json_text(Json(nullptr));
          },
          Required<std::string>{"title"}, Required<std::vector<tray::TrayLine>>{"lines"}),
  });
}

}  // namespace dorv::app

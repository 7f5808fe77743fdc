#include "app/startup.hpp"

#include "app/shell.hpp"

namespace dorv::app {

std::vector<StartupStep> startup_steps(bool hidden) {
  if (hidden) return {};  // the window waits for "Open Dorv" or a later launch
  return {
      // The status item and its first menu come before this step (the
      // application adds them in run.cpp, where the toolkit is), so that a
      // failure to create them ends start-up before the window is shown.
      {"show the window",
       [](App& app) -> Result<void> {
         if (app.shell != nullptr) app.shell->show_window();
         return {};
       }},
  };
}

Result<void> start_up(App& app, std::span<const StartupStep> steps) {
  for (const auto& step : steps) {
    if (auto done = step.run(app); !done) return done;
  }
  return {};
}

std::string run_failure_message(std::string_view error) {
  return "error while running Dorv: " + std::string(error);
}

}  // namespace dorv::app

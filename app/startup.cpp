#include "app/startup.hpp"

#include <chrono>
#include <iostream>

#include "app/shell.hpp"
#include "dorv/settings.hpp"
#include "update/leftovers.hpp"
#include "update/updater.hpp"

namespace dorv::app {

std::vector<StartupStep> startup_steps(bool hidden) {
  std::vector<StartupStep> steps{
      // What an earlier update left beside the application folder: an old
      // folder whose removal failed, or one a crash left half made. Never
      // a reason not to start.
      {"sweep update leftovers",
       [](App& app) -> Result<void> {
         if (app.updater == nullptr || !app.updater->settings().app_folder) return {};
         const auto& settings = app.updater->settings();
         if (auto running = update::parse_version(settings.current_version)) {
           update::sweep_update_leftovers(*settings.app_folder, settings::identifier, *running,
                                          std::chrono::system_clock::now(), std::cerr);
         }
         return {};
       }},
  };
  // A start at login leaves the window for "Open Dorv" or a later launch.
  if (hidden) return steps;
  // The status item and its first menu come before this step (the
  // application adds them in run_linux.cpp, where the toolkit is), so that a
  // failure to create them ends start-up before the window is shown.
  steps.push_back({"show the window", [](App& app) -> Result<void> {
                     if (app.shell != nullptr) app.shell->show_window();
                     return {};
                   }});
  return steps;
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

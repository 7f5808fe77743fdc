/*
 * Carries out the update and restart requests by calling the App's updater and turning its results
 * into answers. The page's route takes separate calls: a check whose metadata holds a rid, an
 * install given that rid, then a restart. update_in_place does the check and the install in one
 * go. A missing updater or a failed step ends an operation at once with a failure text.
 */
#include "app/update_operations.hpp"

#include <unistd.h>

#include "app/restart.hpp"
#include "app/shell.hpp"
#include "update/updater.hpp"

namespace dorv::app {
namespace {

update::Updater* updater_of(App& app) { return app.updater; }

constexpr std::string_view no_updater = "the update channel is not available";

}  // namespace

asio::awaitable<Answer> check_for_update(App& app) {
  auto* updater = updater_of(app);
  if (updater == nullptr) co_return fail(std::string(no_updater));
  auto metadata = co_await updater->check(app.runtime.executor());
  if (!metadata) co_return fail(std::move(metadata.error()));
  co_return json_text(*metadata);
}

asio::awaitable<Answer> download_and_install_update(App& app, PageScope& page, IntegerId rid,
                                                    std::optional<std::string> channel) {
  auto* updater = updater_of(app);
  if (updater == nullptr) co_return fail(std::string(no_updater));
  update::ProgressSink progress;
  // Without a channel the sink stays empty and the install reports no progress.
  if (channel) {
    // Messages arrive on the download's thread; the page is reached from the
    // owner thread only.
    progress = [&owner = app.owner, &events = page.events,
                channel = *channel](const Json& message) {
      // The JSON text is made here, before posting, so the posted task owns its text and channel.
      // events is held by reference and must outlive every posted task.
      owner.post([&events, channel, text = json_text(message)] { events.emit(channel, text); });
    };
  }
  auto installed = co_await updater->download_and_install(app.runtime.executor(), rid.value,
                                                          std::move(progress));
  if (!installed) co_return fail(std::move(installed.error()));
  co_return JsonText{"null"};
}

Answer restart_process(App& app) {
  if (app.shell == nullptr) return fail("there is no application to restart");
  const auto program = app.updater != nullptr ? app.updater->restart_program()
                                              : std::filesystem::path("/proc/self/exe");
  // Checked now: once the window is gone a failure could reach no one.
  if (::access(program.c_str(), X_OK) != 0) {
    return fail("could not restart: " + program.string() + " cannot be run");
  }
  // The program is handed over before quit, so the request is already made when the shell starts
  // to close.
  request_restart(program);
  app.shell->quit();
  return JsonText{"null"};
}

asio::awaitable<Answer> update_in_place(App& app) {
  auto* updater = updater_of(app);
  if (updater == nullptr) co_return fail(std::string(no_updater));
  auto metadata = co_await updater->check(app.runtime.executor());
  if (!metadata) co_return fail(std::move(metadata.error()));
  // Null metadata means there is nothing to install; it is answered as a success.
  if (metadata->is_null()) co_return JsonText{"null"};
  // The rid comes from the check just made, and nullptr means no progress messages.
  auto installed = co_await updater->download_and_install(
      app.runtime.executor(), (*metadata)["rid"].get<std::int64_t>(), nullptr);
  if (!installed) co_return fail(std::move(installed.error()));
  co_return json_text(*metadata);
}

}  // namespace dorv::app

#include "app/update_operations.hpp"

#include <unistd.h>

#include "app/restart.hpp"
#include "app/shell.hpp"
#include "update/updater.hpp"

namespace dorv::app {
namespace {

Result<std::int64_t> decode_rid(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_type(value, "i64"));
}

update::Updater* updater_of(App& app) { return app.updater; }

constexpr std::string_view no_updater = "the update channel is not available";

}  // namespace

Command updater_check(std::string_view name) {
  return background(name, [](App& app) -> asio::awaitable<Answer> {
    auto* updater = updater_of(app);
    if (updater == nullptr) co_return fail(std::string(no_updater));
    auto metadata = co_await updater->check(app.runtime.executor());
    if (!metadata) co_return fail(std::move(metadata.error()));
    co_return json_text(*metadata);
  });
}

Command updater_download_and_install(std::string_view name, ProgressDelivery deliver) {
  return background(
      name,
      [name, deliver](App& app, Json rid_value,
                      std::optional<std::string> channel) -> asio::awaitable<Answer> {
        auto rid = decode_rid(rid_value);
        if (!rid) co_return fail(detail::invalid_args("rid", name, rid.error()));
        auto* updater = updater_of(app);
        if (updater == nullptr) co_return fail(std::string(no_updater));
        update::ProgressSink progress;
        if (channel && deliver) {
          // Messages arrive on the download's thread; the page is reached
          // from the owner thread only.
          progress = [&owner = app.owner, deliver, channel = *channel](const Json& message) {
            owner.post([deliver, channel, text = json_text(message)] { deliver(channel, text); });
          };
        }
        auto installed = co_await updater->download_and_install(app.runtime.executor(), *rid,
                                                                std::move(progress));
        if (!installed) co_return fail(std::move(installed.error()));
        co_return JsonText{"null"};
      },
      Required<Json>{"rid"}, Optional<std::string>{"onEvent"});
}

Command process_restart(std::string_view name) {
  return immediate(name, [](App& app) -> Answer {
    if (app.shell == nullptr) return fail("there is no application to restart");
    const auto program = app.updater != nullptr ? app.updater->restart_program()
                                                : std::filesystem::path("/proc/self/exe");
    // Checked now: once the window is gone a failure could reach no one.
    if (::access(program.c_str(), X_OK) != 0) {
      return fail("could not restart: " + program.string() + " cannot be run");
    }
    request_restart(program);
    app.shell->quit();
    return JsonText{"null"};
  });
}

Command updater_update(std::string_view name) {
  return background(name, [](App& app) -> asio::awaitable<Answer> {
    auto* updater = updater_of(app);
    if (updater == nullptr) co_return fail(std::string(no_updater));
    auto metadata = co_await updater->check(app.runtime.executor());
    if (!metadata) co_return fail(std::move(metadata.error()));
    if (metadata->is_null()) co_return JsonText{"null"};
    auto installed = co_await updater->download_and_install(
        app.runtime.executor(), (*metadata)["rid"].get<std::int64_t>(), nullptr);
    if (!installed) co_return fail(std::move(installed.error()));
    co_return json_text(*metadata);
  });
}

}  // namespace dorv::app

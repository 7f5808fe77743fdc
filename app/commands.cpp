// The application's command table: one entry per command, in table order.
// Each entry names its arguments in decoding order and where its body runs
// (app/bridge.hpp): the store's commands wait on a lock, disk syncs and the
// keychain, so they are serial, never immediate.

#include "app/autostart.hpp"
#include "app/bridge.hpp"
#include "chart/demo_chart.hpp"
#include "chart/fetcher.hpp"
#include "signin/sign_in.hpp"
#include "store/store_changes.hpp"
#include "tray/update_tray.hpp"

namespace dorv::app {
namespace {

// A store change answered as the whole new store, compact.
Answer store_answer(Result<store::Store> changed) {
  if (!changed) return fail(std::move(changed.error()));
  return JsonText{store::store_answer_text(*changed)};
}

}  // namespace

CommandTable application_commands() {
  return CommandTable({
      serial(
          "list_instances",
          [](App&) -> Answer { return JsonText{store::store_answer_text(store::read_store())}; }),
      serial(
          "save_instance",
          [](App& app, store::Instance instance, std::optional<std::string> token) -> Answer {
            return store_answer(store::save_instance(app.vault, std::move(instance), token));
          },
          Required<store::Instance>{"instance"}, Optional<std::string>{"token"}),
      serial(
          "delete_instance",
          [](App& app, std::string id) -> Answer {
            return store_answer(store::delete_instance(app.vault, id));
          },
          Required<std::string>{"id"}),
      serial(
          "select_instance",
          [](App&, std::optional<std::string> id) -> Answer {
            return store_answer(store::select_instance(std::move(id)));
          },
          Optional<std::string>{"id"}),
      immediate("demo_chart",
                [](App&) -> Answer {
                  auto chart = chart::demo_chart();
                  if (!chart) return fail(std::move(chart.error()));
                  return json_text(*chart);
                }),
      background(
          "fetch_chart",
          [](App& app, std::string url, std::string instance_id) -> asio::awaitable<Answer> {
            return chart::fetch_chart(app.runtime.executor(),
                                      chart::ChartSources{store::read_store, app.vault},
                                      std::move(url), std::move(instance_id));
          },
          Required<std::string>{"url"}, Required<std::string>{"instanceId"}),
      background(
          "sign_in_hosted",
          [](App& app, std::string base_url) -> asio::awaitable<Answer> {
            auto signed_in = co_await signin::sign_in(std::move(base_url));
            if (!signed_in) co_return fail(std::move(signed_in.error()));
            co_return store_answer(store::save_instance(app.vault, std::move(signed_in->instance),
                                                        std::move(signed_in->token)));
          },
          Required<std::string>{"baseUrl"}),
      immediate(
          "update_tray",
          [](App& app, std::string title, std::vector<tray::TrayLine> lines) -> Answer {
            if (auto updated = tray::update_tray(app.tray, title, lines); !updated) {
              return fail(std::move(updated.error()));
            }
            return json_text(Json(nullptr));
          },
          Required<std::string>{"title"}, Required<std::vector<tray::TrayLine>>{"lines"}),
      immediate("autostart.get",
                [](App&) -> Answer {
                  auto place = autostart_place();
                  return json_text(Json(place && autostart_enabled(*place)));
                }),
      background(
          "autostart.set",
          [](App&, bool enabled) -> asio::awaitable<Answer> {
            auto now = co_await set_autostart_in_background(enabled);
            if (!now) co_return fail(std::move(now.error()));
            co_return json_text(Json(*now));
          },
          Required<bool>{"enabled"}),
  });
}

}  // namespace dorv::app

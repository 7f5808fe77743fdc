// The command table: every name the page or dorv-cmd may call, one entry each,
// in table order. An entry says who may call it (app/bridge.hpp), where its
// body runs, its handler and its arguments in decoding order. The store's
// commands wait on a lock, disk syncs and the keychain, so they are serial,
// never immediate.
//
// The page's dotted names are its platform operations: those listed for it
// are its permission list, some of them without a handler in this build, and
// those listed as refused stay with the user and the window manager.

#include "app/autostart.hpp"
#include "app/bridge.hpp"
#include "app/page_operations.hpp"
#include "app/update_operations.hpp"
#include "chart/demo_chart.hpp"
#include "chart/fetcher.hpp"
#include "dorv/settings.hpp"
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
      // --- The application's commands: the page and dorv-cmd -----------------
      for_both(serial(
          "list_instances",
          [](App&) -> Answer { return JsonText{store::store_answer_text(store::read_store())}; })),
      for_both(serial(
          "save_instance",
          [](App& app, store::Instance instance,
             const std::optional<std::string>& token) -> Answer {
            return store_answer(store::save_instance(app.vault, std::move(instance), token));
          },
          Required<store::Instance>{"instance"}, Optional<std::string>{"token"})),
      for_both(serial(
          "delete_instance",
          [](App& app, const std::string& id) -> Answer {
            return store_answer(store::delete_instance(app.vault, id));
          },
          Required<std::string>{"id"})),
      for_both(serial(
          "select_instance",
          [](App&, std::optional<std::string> id) -> Answer {
            return store_answer(store::select_instance(std::move(id)));
          },
          Optional<std::string>{"id"})),
      for_both(immediate("demo_chart",
                         [](App&) -> Answer {
                           auto chart = chart::demo_chart();
                           if (!chart) return fail(std::move(chart.error()));
                           return json_text(*chart);
                         })),
      for_both(background(
          "fetch_chart",
          [](App& app, std::string url, std::string instance_id) -> asio::awaitable<Answer> {
            return chart::fetch_chart(app.runtime.executor(),
                                      chart::ChartSources{store::read_store, app.vault},
                                      std::move(url), std::move(instance_id));
          },
          Required<std::string>{"url"}, Required<std::string>{"instanceId"})),
      for_both(background(
          "sign_in_hosted",
          [](App& app, std::string base_url) -> asio::awaitable<Answer> {
            auto signed_in = co_await signin::sign_in(std::move(base_url));
            if (!signed_in) co_return fail(std::move(signed_in.error()));
            co_return store_answer(store::save_instance(app.vault, std::move(signed_in->instance),
                                                        std::move(signed_in->token)));
          },
          Required<std::string>{"baseUrl"})),
      for_both(immediate(
          "update_tray",
          [](App& app, const std::string& title,
             const std::vector<tray::TrayLine>& lines) -> Answer {
            if (auto updated = tray::update_tray(app.tray, title, lines); !updated) {
              return fail(std::move(updated.error()));
            }
            return json_text(Json(nullptr));
          },
          Required<std::string>{"title"}, Required<std::vector<tray::TrayLine>>{"lines"})),
      for_both(immediate("autostart.get",
                         [](App&) -> Answer {
                           auto place = autostart_place();
                           return json_text(Json(place && autostart_enabled(*place)));
                         })),
      for_both(background(
          "autostart.set",
          [](App&, bool enabled) -> asio::awaitable<Answer> {
            auto now = co_await set_autostart_in_background(enabled);
            if (!now) co_return fail(std::move(now.error()));
            co_return json_text(Json(*now));
          },
          Required<bool>{"enabled"})),

      // --- The page's platform operations ----------------------------------
      // Events
      for_page(immediate("event.listen", listen_to_event, Required<EventName>{"event"},
                         Required<IntegerId>{"handler"})),
      for_page(immediate("event.unlisten", unlisten_event, Required<EventName>{"event"},
                         Required<IntegerId>{"eventId"})),
      for_page(immediate("event.emit", emit_event, Required<EventName>{"event"},
                         Optional<Json>{"payload"})),
      for_page(immediate("event.emit_to", emit_event_to, Required<EventName>{"event"},
                         Optional<Json>{"target"}, Optional<Json>{"payload"})),
      // Window, read-only queries
      for_page(immediate("window.scale_factor", window_scale_factor)),
      without_handler("window.inner_position"),
      without_handler("window.outer_position"),
      without_handler("window.inner_size"),
      without_handler("window.outer_size"),
      without_handler("window.is_fullscreen"),
      without_handler("window.is_minimized"),
      for_page(immediate("window.is_maximized", window_is_maximized)),
      for_page(immediate("window.is_focused", window_is_focused)),
      without_handler("window.is_decorated"),
      without_handler("window.is_resizable"),
      without_handler("window.is_maximizable"),
      without_handler("window.is_minimizable"),
      without_handler("window.is_closable"),
      for_page(immediate("window.is_visible", window_is_visible)),
      without_handler("window.is_enabled"),
      without_handler("window.is_always_on_top"),
      for_page(immediate("window.title", fixed_text<settings::product_name>)),
      for_page(immediate("window.theme", window_theme)),
      without_handler("window.current_monitor"),
      without_handler("window.primary_monitor"),
      without_handler("window.available_monitors"),
      without_handler("window.monitor_from_point"),
      without_handler("window.cursor_position"),
      without_handler("window.get_all_windows"),
      // Window, changes the page makes: appearance and the drag strip
      for_page(immediate("window.set_theme", set_window_theme, Required<WindowTheme>{"theme"})),
      for_page(immediate("window.start_dragging", start_window_drag)),
      for_page(immediate("window.toggle_maximize", toggle_window_maximize)),
      for_page(immediate("window.set_zoom", set_window_zoom, Required<ZoomLevel>{"level"})),
      // Window changes that stay with the user and the window manager
      refused("window.show"),
      refused("window.hide"),
      refused("window.close"),
      refused("window.destroy"),
      refused("window.set_size"),
      refused("window.set_position"),
      // The desktop's appearance, which "Match the system" follows
      for_page(immediate("system.color_scheme", desktop_color_scheme)),
      for_page(immediate("system.contrast", desktop_contrast)),
      // Application
      for_page(immediate("app.name", fixed_text<settings::product_name>)),
      for_page(immediate("app.version", fixed_text<settings::version>)),
      for_page(immediate("app.identifier", fixed_text<settings::identifier>)),
      without_handler("app.shell_version"),
      without_handler("app.bundle_type"),
      without_handler("app.supports_multiple_windows"),
      without_handler("app.register_listener"),
      without_handler("app.remove_listener"),
      // Webview
      without_handler("webview.get_all_webviews"),
      without_handler("webview.position"),
      without_handler("webview.size"),
      without_handler("webview.toggle_devtools"),

      // --- The update channel and the process ------------------------------
      for_both(background("updater.check", check_for_update)),
      without_handler("updater.download"),
      for_page(background("updater.download_and_install", download_and_install_update,
                          Required<IntegerId>{"rid"}, Optional<std::string>{"onEvent"})),
      without_handler("updater.install"),
      // Checks and installs in the same process, which has no page to restart.
      for_dorv_cmd(background("updater.update", update_in_place)),
      for_page(immediate("process.restart", restart_process)),
      refused("process.exit"),
  });
}

}  // namespace dorv::app

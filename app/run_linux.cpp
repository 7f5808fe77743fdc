// The application's start-up on GTK 3: gtk_init, the window shell, the
// status item and the GLib main loop until the user quits.

#include "app/run.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <malloc.h>

#include "app/bridge.hpp"
#include "app/carried_icons.hpp"
#include "app/display_server.hpp"
#include "platform/glib_handles.hpp"
#include "app/owner_loop_linux.hpp"
#include "app/restart.hpp"
#include "app/return_watch.hpp"
#include "app/shell.hpp"
#include "app/shell_linux.hpp"
#include "app/start_environment_linux.hpp"
#include "app/single_instance.hpp"
#include "app/update_settings.hpp"
#include "dorv/settings.hpp"
#include "store/vault.hpp"
#include "tray/carried_icons.hpp"
#include "tray/indicator.hpp"

namespace dorv::app {
namespace {

// WebKit asks GTK for OpenGL once and, refused, warns that it "failed to
// initialize GL". When Dorv itself set GDK_GL to disable (below), the
// refusal is its own choice rather than a fault, so that one warning is not
// passed on; every other warning is.
constexpr std::string_view chosen_gl_refusal =
    "Disabled hardware acceleration because GTK failed to initialize GL: GL support disabled via ";

void pass_on_warnings_but_the_chosen_gl_refusal() {
  g_log_set_handler(
      nullptr, G_LOG_LEVEL_WARNING,
      [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (message != nullptr && std::string_view(message).starts_with(chosen_gl_refusal)) return;
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
}

constexpr guint give_back_after_start_s = 5;

// The status item with its first menu (title "Dorv", no readings yet), made
// before the window is shown; its commands act on the shell. `tray_state` keeps it for the life of
// the loop.
StartupStep tray_startup_step(tray::TrayIcons icons, std::unique_ptr<tray::TrayHost>& tray_state) {
  return {"create the status item", [icons, &tray_state](App& app) -> Result<void> {
            Shell* shell = app.shell;
            tray::MenuActions actions{
                [shell](std::uint32_t timestamp) {
                  if (shell == nullptr) return;
                  shell->show_window({.timestamp = timestamp, .startup_id = {}, .by_user = true});
                },
                [shell] {
                  if (shell != nullptr) shell->quit();
                },
                [shell] {
                  if (shell != nullptr) shell->emit("tray://refresh", JsonText{"null"});
                },
            };
            auto host = tray::create_indicator(
                icons, tray::build_tray_menu(tray::startup_title, {}), std::move(actions));
            if (!host) return fail(std::move(host.error()));
            tray_state = std::move(*host);
            app.tray = tray_state.get();
            return {};
          }};
}

// Every window of the program shows the application's icon (in the window
// list and the task switcher); a size that cannot be decoded is left out.
void set_window_icons() {
  std::vector<GObjectPtr<GdkPixbuf>> icons;
  for (const auto png : carried_app_icons()) {
    const GBytesPtr bytes(g_bytes_new_static(png.data(), png.size()));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
    if (icon) icons.push_back(std::move(icon));
  }
  // The list only borrows the icons; GTK takes references of its own.
  Handle<GList*, g_list_free> list;
  for (const auto& icon : icons) {
    GList* head = list.release();
    list.reset(g_list_append(head, icon.get()));
  }
  gtk_window_set_default_icon_list(list.get());
}

Result<void> run_shell(const RunOptions& options) {
  const std::string identifier(settings::identifier);
  g_set_prgname(identifier.c_str());
  g_set_application_name(std::string(settings::product_name).c_str());
  // GTK takes the launch's startup id out of the environment when it opens
  // the display; a launch that hands over passes it on.
  const std::string startup_id = take_launch_startup_id();
  // The window draws no OpenGL of its own (the page is painted in software,
  // see shell_linux.cpp), so GDK need not load the system's OpenGL library
  // and query its visuals when it opens the display: a few milliseconds
  // before the page can start and about a MiB held for good. The setting is
  // read once, here, and not handed on to programs Dorv starts.
  std::optional<VariableWhileStarting> no_gl(std::in_place, "GDK_GL", "disable");
  if (no_gl->set_here()) pass_on_warnings_but_the_chosen_gl_refusal();
  // The page's process runs without JavaScriptCore's top tier (FTL). The
  // page redraws up to a thousand rows every half minute for as long as Dorv
  // runs; the FTL compiles its hot functions again over the first thousands
  // of renders, and the web process keeps a few MiB more for good after
  // them, where the tiers below it draw a new chart as fast. JavaScriptCore
  // reads its options from its process's environment, so the page's process
  // gets the option through ours, until the shell has started it.
  std::optional<VariableWhileStarting> page_engine_option(std::in_place, "JSC_useFTLJIT", "0");
  // WebKit's DMA-BUF renderer hands a page's frames to the window through
  // the graphics stack, and WebKit probes for it (OpenGL, the graphics
  // device) while the shell creates the web context, before the page's
  // process can start. A page painted in software gains nothing from it:
  // without the probe the page's process starts some 50 ms sooner, the
  // window holds about 3 MiB less, and the page looks the same to the pixel.
  // WebKit reads the setting once, when the shell creates the web context.
  std::optional<VariableWhileStarting> no_dmabuf_renderer(std::in_place,
                                                          "WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // No command-line options: GTK gets no arguments to read.
  const bool opened = gtk_init_check(nullptr, nullptr) != 0;
  no_gl.reset();
  if (!opened) {
    const char* display = gdk_get_display_arg_name();
    return fail("cannot open display: " + std::string(display != nullptr ? display : ""));
  }
  // The window's WM_CLASS on X11, its application id on Wayland: the
  // identifier, which the desktop entry's name and StartupWMClass give.
  configure_for_display_server(identifier);
  prefer_dark_theme_at_start();

  // One Dorv per session: a later launch has the running one show its window
  // (a start at login leaves it as it is) and ends here, before it makes a
  // status item or touches the store.
  auto instance = claim_single_instance(startup_id, !options.hidden);
  if (!instance) return fail(std::move(instance.error()));
  if (!(*instance)->primary()) return {};
  set_window_icons();

  Runtime runtime;
  GlibOwnerLoop owner;
  std::unique_ptr<store::TokenVault> vault = store::make_token_vault();
  App app{runtime, owner, *vault};
  // Its settings are read at start: a build whose endpoint is not https
  // does not start.
  auto updater = update::Updater::create(updater_settings());
  if (!updater) return fail(std::move(updater.error()));
  app.updater = updater->get();
  const CommandTable commands = application_commands();

  auto shell = make_shell(app, commands, options.shell);
  page_engine_option.reset();
  no_dmabuf_renderer.reset();
  if (!shell) return fail(std::move(shell.error()));
  app.shell = shell->get();
  (*instance)->on_activate(
      [shell = app.shell](Activation activation) { shell->show_window(std::move(activation)); });

  // Declared after the shell, so the status item goes first at the end.
  std::unique_ptr<tray::TrayHost> tray_state;
  // Declared last, so it acts first at the end: the store change in progress
  // ends and the runtime's workers are joined, and the requests still
  // waiting at Quit (queued store changes, chart reads, a sign-in) dropped,
  // before the status item, the shell, the command table, the vault and the
  // owner loop they use go away.
  struct StopRuntimeFirst {
    StopRuntimeFirst(Runtime& to_stop, const CommandTable& table)
        : runtime(to_stop), commands(table) {}
    StopRuntimeFirst(const StopRuntimeFirst&) = delete;
    StopRuntimeFirst& operator=(const StopRuntimeFirst&) = delete;
    StopRuntimeFirst(StopRuntimeFirst&&) = delete;
    StopRuntimeFirst& operator=(StopRuntimeFirst&&) = delete;
    ~StopRuntimeFirst() {
      commands.stop_serial_work();
      runtime.stop();
    }

    Runtime& runtime;
    const CommandTable& commands;
  };
  const StopRuntimeFirst stop_runtime_first{runtime, commands};
  std::vector<StartupStep> steps;
  if (options.startup) {
    steps = *options.startup;
  } else {
    steps.push_back(
        tray_startup_step(options.tray_icons.value_or(tray::carried_icons()), tray_state));
    std::ranges::move(startup_steps(options.hidden), std::back_inserter(steps));
  }
  if (auto started = start_up(app, steps); !started) return started;
  // Back from sleep or offline: the page reads the chart at once, the same
  // way as after "Read the chart", instead of at its next timer.
  const auto return_watch =
      watch_for_return([shell = app.shell] { shell->emit("tray://refresh", JsonText{"null"}); });
  if (options.on_started) options.on_started(app);
  // Start-up frees most of what it allocates (the theme's parse, the icons,
  // the page's files inflated for the view), but the allocator keeps those
  // pages; once the page has drawn its first chart they go back to the
  // system, a few MiB for a process that then idles in the tray all day.
  g_timeout_add_seconds(
      give_back_after_start_s,
      [](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);

  gtk_main();
  // Replies still queued on the session bus (a panel's click on "Quit Dorv"
  // is answered after the click is handled) go out before the process ends.
  if (const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      bus) {
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  }
  return {};
}

}  // namespace

int run(const RunOptions& options) {
  Result<void> outcome;
  try {
    outcome = run_shell(options);
    // Everything the old process held is gone by now.
    if (const auto program = requested_restart(); outcome && program) {
      outcome = restart_now(*program, settings::identifier);
    }
  } catch (const std::exception& e) {
    outcome = fail(e.what());
  } catch (...) {
    outcome = fail("an unexpected internal error occurred");
  }
  if (!outcome) {
    std::cerr << run_failure_message(outcome.error()) << std::endl;
    return exit_status_run_failure;
  }
  return 0;
}

}  // namespace dorv::app

// Hosts the real status item for the integration test, without the window:
// the test drives it over D-Bus and through this program's standard streams.
//
//   tray_probe [ICON.png]
//
// Standard input: one JSON object per line, the arguments of an `update_tray`
// call, dispatched through the application's command table. Standard output:
// "ready" once the status item is shown, then "answer JSON" or "failure TEXT"
// per call and "event open|refresh|quit" per chosen command. "quit" ends the
// program with status 0. An ICON.png given replaces the carried icon, and a
// start-up failure ends with status 101, as in the application.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "app/bridge.hpp"
#include "platform/glib_handles.hpp"
#include "store/vault.hpp"
#include "tray/carried_icons.hpp"
#include "tray/indicator.hpp"

namespace {

struct Probe {
  dorv::Runtime runtime{1};
  dorv::QueueLoop loop;
  std::unique_ptr<dorv::store::TokenVault> vault = dorv::store::make_token_vault();
  dorv::app::App app{runtime, loop, *vault};
  dorv::app::CommandTable table = dorv::app::application_commands();
  std::string pending;
};

void say(const std::string& line) { std::cout << line << "\n" << std::flush; }

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  dorv::GCharPtr line;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, line.out(), &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (status != G_IO_STATUS_NORMAL) return G_SOURCE_CONTINUE;
  auto args = dorv::parse_json(std::string_view(line.get(), length));
  if (!args) {
    say("failure the probe could not read its input: " + args.error());
    return G_SOURCE_CONTINUE;
  }
  probe.table.dispatch(probe.app, "update_tray", *args, [](dorv::app::Answer answer) {
    say(answer ? "answer " + answer->text : "failure " + answer.error());
  });
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  dorv::tray::TrayIcons icons = dorv::tray::carried_icons();
  std::vector<unsigned char> replacement;
  if (argc > 1) {
    std::ifstream file(argv[1], std::ios::binary);
    replacement.assign(std::istreambuf_iterator<char>(file), {});
    icons.png = replacement;
  }

  Probe probe;
  dorv::tray::MenuActions actions{
      [](std::uint32_t) { say("event open"); },
      [] {
        say("event quit");
        gtk_main_quit();
      },
      [] { say("event refresh"); },
  };
  auto host = dorv::tray::create_indicator(
      icons, dorv::tray::build_tray_menu(dorv::tray::startup_title, {}), std::move(actions));
  if (!host) {
    std::cerr << "error while running Dorv: " << host.error() << "\n";
    return 101;
  }
  probe.app.tray = host->get();

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &probe);
  say("ready");
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}

// color_scheme_probe: the desktop's colour-scheme source on its own, for the
// test with a stand-in portal. Prints "start dark|light" at once, then
// "changed dark|light" at every change, until standard input closes.

#include <cstdio>

#include <gtk/gtk.h>

#include "app/color_scheme.hpp"

int main(int argc, char** argv) {
  using namespace dorv::app;
  gtk_init(&argc, &argv);
  auto source = create_system_color_scheme_source([](ColorScheme scheme) {
    std::printf("changed %s\n", color_scheme_name(scheme).data());
    std::fflush(stdout);
  });
  std::printf("start %s\n", color_scheme_name(source->current()).data());
  std::fflush(stdout);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](GIOChannel* channel, GIOCondition, gpointer) -> gboolean {
        gchar buffer[64];
        gsize read = 0;
        const GIOStatus status =
            g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr);
        if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}

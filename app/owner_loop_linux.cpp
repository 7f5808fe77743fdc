// The owner loop on GLib's main loop (g_idle_add).

#include "app/owner_loop_linux.hpp"

#include <glib.h>

namespace dorv::app {

void GlibOwnerLoop::post(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace dorv::app

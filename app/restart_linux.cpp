// The restart's last step on Linux: release the session bus name, then exec.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <gio/gio.h>

#include "app/restart.hpp"
#include "platform/glib_handles.hpp"

namespace dorv::app {

Result<void> restart_now(const std::filesystem::path& program, std::string_view identifier) {
  if (const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      bus) {
    // Given up and confirmed by the bus before the new program starts, so its
    // own registration finds the name free. Not owning it is fine: the reply
    // is dropped either way.
    const std::string name(identifier);
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr));
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  }
  const std::string path = program.string();
  // execv's argument vector is not const, but it does not change the strings.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
  const std::array<char*, 2> argv{const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv.data());
  return fail("could not start " + path + ": " + std::strerror(errno));
}

}  // namespace dorv::app

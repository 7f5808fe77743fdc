#pragma once

// One Dorv per desktop session: the first launch registers the application
// identifier on the session bus (a GtkApplication); a later launch hands its
// activation (with its startup-notification id) to the running one, which
// shows its window, and then ends. So there is never a second status item or
// a second writer of the instance store. The restart after an update gives
// the name up before the new program starts (restart_now), so the new
// process registers instead of handing over. GTK main thread only, after
// gtk_init.

#include <functional>
#include <memory>
#include <string>

#include "app/activation.hpp"
#include "base/result.hpp"

namespace dorv::app {

class SingleInstance {
 public:
  SingleInstance() = default;
  virtual ~SingleInstance() = default;
  SingleInstance(const SingleInstance&) = default;
  SingleInstance& operator=(const SingleInstance&) = default;
  SingleInstance(SingleInstance&&) = default;
  SingleInstance& operator=(SingleInstance&&) = default;
  // True when this process is the running Dorv; false when another one was
  // asked to show its window (this process then ends with status 0).
  [[nodiscard]] virtual bool primary() const = 0;
  // Where a later launch's activation goes, on the main thread.
  virtual void on_activate(std::function<void(Activation)> handler) = 0;
};

// Registers, or hands over to the running instance, with `startup_id`, this
// launch's startup-notification id (read from DESKTOP_STARTUP_ID before GTK
// opened the display, which takes it from the environment). A launch that
// asks for no window (`show_running` false: a start at login) leaves the
// running instance as it is. Without a session bus the process runs on its
// own. Fails only when the bus refuses the registration.
[[nodiscard]] Result<std::unique_ptr<SingleInstance>> claim_single_instance(
    const std::string& startup_id, bool show_running = true);

}  // namespace dorv::app

#pragma once

// The GLib main loop (the GTK main thread) as the owner loop of the
// application: background answers and cross-thread requests are posted here.

#include "base/runtime.hpp"

namespace dorv::app {

class GlibOwnerLoop final : public OwnerLoop {
 public:
  // Thread-safe. The task always runs later, from the main loop, never inside
  // this call, even when posted from the main thread.
  void post(std::function<void()> task) override;
};

}  // namespace dorv::app

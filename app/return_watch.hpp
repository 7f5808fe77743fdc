#pragma once

// Watches for the computer coming back, asleep or offline, and asks for one
// read of the chart at a time (by ReturnPolicy's rules). The Linux form
// listens to logind's PrepareForSleep on the system bus and to GIO's network
// monitor, in return_watch_linux.cpp. GTK main thread only.

#include <functional>
#include <memory>

namespace dorv::app {

class ReturnWatch {
 public:
  ReturnWatch() = default;
  virtual ~ReturnWatch() = default;
  ReturnWatch(const ReturnWatch&) = default;
  ReturnWatch& operator=(const ReturnWatch&) = default;
  ReturnWatch(ReturnWatch&&) = default;
  ReturnWatch& operator=(ReturnWatch&&) = default;
};

// `read_again` runs on the main thread. Without a system bus or network
// monitor the watch simply hears nothing from it.
[[nodiscard]] std::unique_ptr<ReturnWatch> watch_for_return(std::function<void()> read_again);

}  // namespace dorv::app

#pragma once

// When the page should read the chart again because the computer was away:
// on waking from sleep, and when the network comes back. A read made just
// before leaves the next few seconds quiet: a wake within them is dropped, and
// a network return within them gives one read at their end (the read before
// it may have found the network still down). A wake while the network is
// down waits for the network. No clock or event source of its own: the
// caller passes the time.

#include <chrono>
#include <optional>

namespace dorv::app {

class ReturnPolicy {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration default_quiet = std::chrono::seconds(3);

  explicit ReturnPolicy(bool network_available, Clock::duration quiet = default_quiet)
      : network_(network_available), quiet_(quiet) {}

  // Each answers whether the page should read now.
  bool woke(Clock::time_point now);
  bool network_changed(bool available, Clock::time_point now);
  // A read held back for the quiet period: call due() at this time.
  [[nodiscard]] std::optional<Clock::time_point> pending() const { return held_; }
  bool due(Clock::time_point now);

 private:
  bool read(Clock::time_point now, bool hold);

  bool network_;
  Clock::duration quiet_;
  bool waiting_for_network_ = false;
  std::optional<Clock::time_point> last_read_;
  std::optional<Clock::time_point> held_;
};

}  // namespace dorv::app

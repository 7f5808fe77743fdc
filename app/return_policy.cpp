/*
 * Decides from the last granted read, the network state and at most one held time whether an event
 * earns a read now, later or not at all.
 */
#include "app/return_policy.hpp"

namespace dorv::app {

bool ReturnPolicy::woke(Clock::time_point now) {
  if (!network_) {
    waiting_for_network_ = true;
    return false;
  }
  return read(now, false);
}

bool ReturnPolicy::network_changed(bool available, Clock::time_point now) {
  const bool was = network_;
  network_ = available;
  // Monitors report every route change; only a return counts.
  if (!available || (was && !waiting_for_network_)) return false;
  waiting_for_network_ = false;
  return read(now, true);
}

bool ReturnPolicy::due(Clock::time_point now) {
  if (!held_ || now < *held_) return false;
  held_.reset();
  if (!network_) {
    waiting_for_network_ = true;
    return false;
  }
  last_read_ = now;
  return true;
}

bool ReturnPolicy::read(Clock::time_point now, bool hold) {
  if (!last_read_ || now - *last_read_ >= quiet_) {
    last_read_ = now;
    held_.reset();
    return true;
  }
  // With 3 s of quiet, a read at 10 s and a network return at 11 s hold one for 13 s.
  if (hold) held_ = *last_read_ + quiet_;
  return false;
}

}  // namespace dorv::app

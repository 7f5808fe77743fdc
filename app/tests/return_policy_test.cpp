/*
 * Replays timed wakes and network changes through ReturnPolicy and compares the times at which it
 * asks for a read. Time is simulated, so nothing sleeps: reads() passes each event its time and
 * fires a held read when the replay reaches it. The policy either answers an event with a read at
 * once or holds one, which pending() reports and due() confirms.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/return_policy.hpp"

namespace dorv::app {
namespace {

using std::chrono::milliseconds;

enum class Event { wake, online, offline };

// Runs `events` (at their times in ms, in order) through the policy the way
// the event loop does, held reads included; answers the times of the reads.
std::vector<int> reads(bool online_at_start, const std::vector<std::pair<int, Event>>& events) {
  const auto start = ReturnPolicy::Clock::time_point{};
  const auto at = [&](int ms) { return start + milliseconds(ms); };
  const auto ms_of = [&](ReturnPolicy::Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(t - start).count());
  };
  // The quiet period is 3000 ms, which the expected times in the cases rest on.
  ReturnPolicy policy(online_at_start, milliseconds(3000));
  std::vector<int> made;
  const auto run_held_until = [&](int ms) {
    if (auto held = policy.pending(); held && ms_of(*held) <= ms) {
      // due() can still refuse, for instance when the network has gone by then, and a refused read
      // is not recorded.
      if (policy.due(*held)) made.push_back(ms_of(*held));
    }
  };
  for (const auto& [ms, event] : events) {
    // A held read whose time has come goes before the event, even when both fall on the same
    // millisecond.
    run_held_until(ms);
    bool now = false;
    switch (event) {
      case Event::wake: now = policy.woke(at(ms)); break;
      case Event::online: now = policy.network_changed(true, at(ms)); break;
      case Event::offline: now = policy.network_changed(false, at(ms)); break;
    }
    if (now) made.push_back(ms);
  }
  // Far later than any event in the cases, so a read still held after the last one is counted too.
  run_held_until(1'000'000);
  return made;
}

// In the last case the network returns at 200, inside the quiet period begun at 0, so a read is
// held for 3000. The network is down from 2000, so that read is not made, and the return at 5000
// reads at once: {0, 5000}.
TEST(ReturnPolicy, ReadsOnceForEachReturnAndKeepsBurstsQuiet) {
  const auto W = Event::wake, up = Event::online, down = Event::offline;
  const struct {
    const char* name;
    bool online;
    std::vector<std::pair<int, Event>> events;
    std::vector<int> want;
  } cases[] = {
      {"a wake reads at once", true, {{0, W}}, {0}},
      {"repeated wakes within the quiet period read once",
       true,
       {{0, W}, {500, W}, {2900, W}},
       {0}},
      {"a wake after the quiet period reads again", true, {{0, W}, {3000, W}}, {0, 3000}},
      {"the network coming back reads at once", false, {{0, up}}, {0}},
      {"route changes while online read nothing", true, {{0, up}, {100, up}, {9000, up}}, {}},
      {"going offline reads nothing", true, {{0, down}}, {}},
      {"a wake while offline waits for the network", false, {{0, W}, {4000, up}}, {4000}},
      {"the network back just after a wake reads once more, when the quiet period ends",
       true,
       {{0, W}, {200, down}, {1500, up}},
       {0, 3000}},
      {"a flapping network gives one held read",
       true,
       {{0, W}, {100, down}, {200, up}, {300, down}, {400, up}},
       {0, 3000}},
      {"a held read waits again when the network is gone by then",
       true,
       {{0, W}, {100, down}, {200, up}, {2000, down}, {5000, up}},
       {0, 5000}},
  };
  for (const auto& c : cases) EXPECT_EQ(reads(c.online, c.events), c.want) << c.name;
}

}  // namespace
}  // namespace dorv::app

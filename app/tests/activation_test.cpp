#include <gtest/gtest.h>

#include "app/activation.hpp"

namespace dorv::app {
namespace {

TEST(StartupTime, ReadsTheLaunchTimeOfAStartupNotificationId) {
  const struct {
    const char* id;
    std::uint32_t want;
  } cases[] = {
      {"openbox-4711-host-dorv-1_TIME123456789", 123456789},
      {"_TIME7", 7},                    // an id made only to carry a time
      {"launcher_TIME1-x_TIME42", 42},  // the last marker counts
      {"", 0},
      {"gnome-shell/dorv/4711-0-host", 0},
      {"launcher_TIME", 0},
      {"launcher_TIME12a", 0},
      {"launcher_TIME-5", 0},
      {"launcher_TIME4294967296", 0},  // past 32 bits: not a display time
  };
  for (const auto& c : cases) EXPECT_EQ(startup_time(c.id), c.want) << c.id;
}

}  // namespace
}  // namespace dorv::app

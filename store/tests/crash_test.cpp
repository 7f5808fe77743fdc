// Crash consistency: a child process saves the store over and over and is
// killed with SIGKILL at random moments. After every kill the file must read
// as exactly one of the states that were written, never a torn mixture, and
// never an older state than one already seen.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "store/store_changes.hpp"
#include "store/tests/store_fixture.hpp"
#include "tests/support/test_vault.hpp"

namespace dorv::store {
namespace {

using testing::ConfigDirTest;

constexpr long saves_wanted = 1000;
constexpr auto time_budget = std::chrono::seconds(50);
// A writer lives a random time up to a bound that adapts to how fast saves
// are on this machine: longer after a life with no complete save, shorter
// after one with many, so kills stay frequent and progress is guaranteed.
constexpr int shortest_bound_us = 5'000;
constexpr int longest_bound_us = 400'000;
constexpr long saves_per_life_wanted = 3;

// State number n: one instance whose every member is derived from n, with
// lengths that vary so a partial write cannot look like a whole one.
Instance state(long n) {
  return Instance{"only",
                  std::string(static_cast<std::size_t>(n % 97) * 7, 'n').append(std::to_string(n)),
                  std::string("https://box.example/").append(std::to_string(n)),
                  n % 2 == 0 ? "selfHosted" : "hosted", n % 3 == 0};
}

[[noreturn]] void save_forever(long from) {
  dorv::testing::TestVault vault;
  for (long n = from;; ++n) {
    if (!save_instance(vault, state(n), std::nullopt)) _exit(3);
  }
}

TEST_F(ConfigDirTest, KilledWritersLeaveAWholeStore) {
  std::mt19937 random(std::random_device{}());
  int bound_us = 20'000;
  const auto deadline = std::chrono::steady_clock::now() + time_budget;
  long last = 0;
  int kills = 0;
  while (last < saves_wanted && std::chrono::steady_clock::now() < deadline) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_forever(last + 1);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, bound_us)(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ++kills;

    if (!std::filesystem::exists(file())) {  // killed before its first save
      bound_us = std::min(bound_us * 2, longest_bound_us);
      continue;
    }
    const std::string bytes = slurp(file());
    auto store = parse_store(bytes);
    ASSERT_TRUE(store.has_value()) << "after kill " << kills << ": " << store.error();
    ASSERT_EQ(store->instances.size(), 1u) << bytes;
    const auto& url = store->instances[0].url;
    const long n = std::stol(url.substr(url.rfind('/') + 1));
    ASSERT_EQ(store->instances[0], state(n)) << "after kill " << kills << ": " << bytes;
    ASSERT_GE(n, last) << "an older store came back";
    if (n - last < saves_per_life_wanted) bound_us = std::min(bound_us * 2, longest_bound_us);
    if (n - last > 2 * saves_per_life_wanted) bound_us = std::max(bound_us / 2, shortest_bound_us);
    last = n;
  }
  EXPECT_GE(last, saves_wanted) << "only " << last << " saves in " << kills << " kills";
  std::cout << last << " saves, " << kills << " kills\n";
}

}  // namespace
}  // namespace dorv::store

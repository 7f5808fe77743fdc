// Quit while work is in flight: chart reads (one inside a slow keychain
// read, others waiting for a silent server) and a sign-in waiting for the
// browser. The application stops its runtime before anything those tasks use
// is destroyed; here the same order runs with the real command table, and
// under AddressSanitizer a task that touched a destroyed object would fail
// the test.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "base/handle.hpp"
#include "app/bridge.hpp"
#include "store/tests/store_fixture.hpp"
#include "tests/support/test_vault.hpp"

namespace dorv::app {
namespace {

using namespace std::chrono_literals;

// A port that accepts connections (in the kernel) and never answers.
int silent_port(int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::listen(fd, 64);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

class ShutdownTest : public store::testing::ConfigDirTest {};

TEST_F(ShutdownTest, StoppingTheRuntimeFirstEndsWorkInFlightSafely) {
  dorv::FileDescriptor listener;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(silent_port(*listener.out())) + "/dorv.json";
  put(file(), R"({"instances":[{"id":"box","name":"Box","url":")" + url + R"("}]})");

  // A browser that is started and never comes back.
  const auto bin = root_ / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

  auto runtime = std::make_unique<Runtime>(2);
  auto loop = std::make_unique<QueueLoop>();
  // A keychain whose read takes a while.
  auto vault = std::make_unique<testing::TestVault>();
  vault->read_delay = 300ms;
  vault->put("box", "t0ken");
  auto app = std::make_unique<App>(App{*runtime, *loop, *vault});
  auto table = std::make_unique<CommandTable>(application_commands());
  std::atomic<int> answers = 0;
  for (int i = 0; i < 3; ++i) {
    table->dispatch(*app, "fetch_chart", Json{{"url", url}, {"instanceId", "box"}},
                    [&](Answer) { ++answers; });
  }
  table->dispatch(*app, "sign_in_hosted", Json{{"baseUrl", "http://127.0.0.1:9"}},
                  [&](Answer) { ++answers; });
  while (vault->reads_started == 0) std::this_thread::sleep_for(5ms);

  // Quit: the runtime first, then everything it used.
  const auto started = std::chrono::steady_clock::now();
  runtime->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(vault->reads_finished, vault->reads_started.load()) << "a read was cut off mid-way";
  table.reset();
  app.reset();
  vault.reset();
  loop.reset();
  runtime.reset();
  EXPECT_EQ(answers, 0) << "nothing is answered after Quit";

  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace dorv::app

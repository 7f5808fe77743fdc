// A sign-in waiting for the browser holds no thread: with a single runtime
// worker, other commands of the same table keep answering meanwhile.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/bridge.hpp"
#include "tests/support/test_vault.hpp"

namespace dorv::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points PATH and XDG_CONFIG_HOME into a fresh temporary directory, so that the opener found first
// is the script below and the instance list starts out empty. Both variables belong to the whole
// process, so TearDown has to put them back.
class PendingSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dorv-pending.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's writable buffer, and
    // pattern holds the real directory name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "bin");
    // A browser that only notes the address it was asked to open.
    const fs::path opener = dir_ / "bin" / "xdg-open";
    // The address goes to a temporary name and is then renamed, so opened_address, which waits for
    // the final name, cannot read a half-written file.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir_ / "opened.tmp").string()
                          << "' && mv '" << (dir_ / "opened.tmp").string() << "' '"
                          << (dir_ / "opened").string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    for (const char* name : {"PATH", "XDG_CONFIG_HOME"}) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
    }
    setenv("PATH", ((dir_ / "bin").string() + ":" + saved_["PATH"]).c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    // A variable that was unset has no entry in saved_; it must be removed again, as an empty
    // value is not the same as none.
    if (!saved_.contains("XDG_CONFIG_HOME")) unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }

  std::string opened_address() {
    // Waits up to 500 times 10 ms, about 5 s. If the file never appears the result is empty, which
    // the test's assertion catches.
    for (int i = 0; i < 500 && !fs::exists(dir_ / "opened"); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(dir_ / "opened");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::map<std::string, std::string> saved_;
};

TEST_F(PendingSignIn, OtherCommandsKeepAnswering) {
  Runtime runtime(1);
  QueueLoop loop;
  testing::TestVault vault;
  vault.unavailable = "not in this test";
  app::App app{runtime, loop, vault};
  const auto table = app::application_commands();

  // An empty optional means no answer yet, which differs from an Answer that holds a failure. The
  // callbacks write to these by reference, so they must outlive the loop runs below.
  std::optional<app::Answer> sign_in, listed, refused, fetched;
  // Nothing needs to listen at this address: the user's refusal ends the sign-in before the
  // exchange request is made.
  table.dispatch(app, "sign_in_hosted", Json{{"baseUrl", "http://127.0.0.1:9/team"}},
                 [&](app::Answer a) { sign_in = std::move(a); });
  const std::string address = opened_address();
  ASSERT_FALSE(address.empty());

  // The sign-in now waits for the browser on the only worker thread's runtime.
  table.dispatch(app, "list_instances", Json::object(),
                 [&](app::Answer a) { listed = std::move(a); });
  table.dispatch(app, "sign_in_hosted", Json{{"baseUrl", "ftp://host"}},
                 [&](app::Answer a) { refused = std::move(a); });
  table.dispatch(app, "fetch_chart",
                 Json{{"url", "http://127.0.0.1:9/dorv.json"}, {"instanceId", "nope"}},
                 [&](app::Answer a) { fetched = std::move(a); });
  // Waits for these three only; sign_in must still be empty afterwards, since its browser has not
  // come back.
  loop.run_until([&] { return listed && refused && fetched; });
  EXPECT_FALSE(sign_in.has_value());
  ASSERT_TRUE(listed->has_value());
  EXPECT_EQ((*listed)->text, R"({"instances":[],"selectedId":null})");
  EXPECT_EQ(*refused, fail("A workspace address must start with https://"));
  // Leaves open how the fetch ends and checks only that the command was found in the table.
  EXPECT_NE(*fetched, fail("Command fetch_chart not found"));

  // The browser comes back: the sign-in ends with the user's refusal.
  const auto marker = address.find("callback=http%3A%2F%2F127.0.0.1%3A");
  ASSERT_NE(marker, std::string::npos);
  // stoi stops at the first character that is not a digit, so "40123&challenge=" gives 40123.
  const auto port = static_cast<unsigned short>(
      std::stoi(address.substr(marker + std::string("callback=http%3A%2F%2F127.0.0.1%3A").size())));
  asio::io_context client_io;
  asio::ip::tcp::socket browser(client_io);
  browser.connect({asio::ip::make_address("127.0.0.1"), port});
  const auto state_at = address.find("&state=") + std::string("&state=").size();
  // The state is 16 random bytes written as 32 hex digits. It must be returned exactly, or the
  // sign-in would end with the mismatch message instead of the cancellation.
  const std::string state = address.substr(state_at, 32);
  asio::write(browser, asio::buffer("GET /?error=denied&state=" + state + " HTTP/1.1\r\n\r\n"));
  std::string page;
  asio::error_code ec;
  asio::read(browser, asio::dynamic_buffer(page), ec);
  loop.run_until([&] { return sign_in.has_value(); });
  EXPECT_EQ(*sign_in, fail("Sign-in was cancelled."));
}

}  // namespace
}  // namespace dorv::signin

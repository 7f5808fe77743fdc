// The browser opener with a stand-in xdg-open placed first on PATH.

#include "base/handle.hpp"
#include "signin/browser.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace dorv::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dorv-browser-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // An xdg-open that records its arguments and open descriptors, then lingers.
  void install_recording_opener() {
    const fs::path script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\n' \"$#\" \"$1\" > '"
                          << (dir_ / "args.tmp").string() << "'\nls /proc/$$/fd > '"
                          << (dir_ / "fds").string() << "'\n"
                          << "mv '" << (dir_ / "args.tmp").string() << "' '"
                          << (dir_ / "args").string() << "'\nsleep 5\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }

  std::string wait_for(const fs::path& file) {
    for (int i = 0; i < 200 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string saved_path_;
};

TEST_F(BrowserTest, StartsTheOpenerWithTheAddressAloneAndDoesNotWait) {
  install_recording_opener();
  // A descriptor of ours that the opener must not inherit.
  const dorv::FileDescriptor descriptor(open("/dev/null", O_RDONLY));
  const int ours = descriptor.get();
  ASSERT_GE(ours, 0);
  const std::string address = "https://ws.example/apps/authorize?a=1&b=$(x) 'q'";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(open_in_browser(address).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // the opener sleeps 5 s
  EXPECT_EQ(wait_for(dir_ / "args"), "1\n" + address + "\n");
  // stdin, stdout, stderr and the shell's own descriptor for `ls`, nothing of ours.
  const std::string fds = wait_for(dir_ / "fds");
  EXPECT_EQ(fds.find(std::to_string(ours) + "\n"), std::string::npos) << fds;
}

TEST_F(BrowserTest, AMissingOpenerIsReported) {
  setenv("PATH", dir_.c_str(), 1);
  EXPECT_EQ(open_in_browser("https://ws.example"),
            fail("could not open your browser: No such file or directory"));
}

}  // namespace
}  // namespace dorv::signin

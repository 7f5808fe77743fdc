/*
 * Gives each test its own directory by redirecting an environment variable before the body runs
 * and restoring it afterwards. The path helpers derive from that root, and the byte helpers read
 * and write files there. The variable belongs to the whole process, so tests sharing one process
 * must not overlap.
 */
#pragma once

// A private configuration directory for store tests.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dorv/settings.hpp"

namespace dorv::store::testing {

// Points XDG_CONFIG_HOME at a fresh temporary directory for each test.
class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "dorv-store.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv.
    if (old != nullptr) saved_xdg_ = old;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_xdg_) {
      setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path config() const { return root_ / std::string(settings::identifier); }
  std::filesystem::path file() const { return config() / "instances.json"; }

  // A file that cannot be opened gives an empty string, just like an empty file.
  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static void put(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path root_;
  std::optional<std::string> saved_xdg_;
};

}  // namespace dorv::store::testing

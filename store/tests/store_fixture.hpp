#pragma once

// A private configuration directory for store tests, and a vault that keeps
// tokens in memory and can be told to fail the way a keychain does.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dorv/settings.hpp"
#include "store/vault.hpp"

namespace dorv::store::testing {

class MemoryVault final : public TokenVault {
 public:
  std::map<std::string, std::string, std::less<>> items;
  std::vector<std::string> calls;  // "store id", "read id", "forget id"
  std::string store_failure;       // when set, storing fails with this text

  Result<void> store_token(std::string_view id, std::string_view token) override {
    calls.push_back("store " + std::string(id));
    if (id.empty())
      return fail(std::string(keychain_unavailable) + std::string(empty_account_text));
    if (!store_failure.empty()) return fail(std::string(could_not_store_token) + store_failure);
    items[std::string(id)] = std::string(token);
    return {};
  }
  std::optional<Secret> read_token(std::string_view id) override {
    calls.push_back("read " + std::string(id));
    auto it = items.find(id);
    if (it == items.end()) return std::nullopt;
    return Secret(it->second);
  }
  Result<void> forget_token(std::string_view id) override {
    calls.push_back("forget " + std::string(id));
    if (id.empty())
      return fail(std::string(keychain_unavailable) + std::string(empty_account_text));
    if (items.erase(std::string(id)) == 0) return fail(std::string(no_entry_text));
    return {};
  }
};

// Points XDG_CONFIG_HOME at a fresh temporary directory for each test.
class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dorv-store.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    const char* old = std::getenv("XDG_CONFIG_HOME");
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

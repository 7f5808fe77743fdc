#pragma once

// The token vault of the C++ tests and benchmarks: tokens in memory, with the
// keychain layer's own answers (an empty id cannot be opened, forgetting a
// missing item fails) and knobs for the faults and delays of a real keychain.
// Thread-safe: chart reads use it from the runtime's workers.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/vault.hpp"

namespace dorv::testing {

class TestVault final : public store::TokenVault {
 public:
  // When set, storing fails with "could not store the token: " + this.
  std::string store_failure;
  // When set, storing fails with "keychain unavailable: " + this (no keychain).
  std::string unavailable;
  // How long a read takes, as behind a keyring that is slow to answer.
  std::chrono::milliseconds read_delay{0};
  std::atomic<int> reads_started = 0;
  std::atomic<int> reads_finished = 0;

  Result<void> store_token(std::string_view id, std::string_view token) override {
    note("store", id);
    if (!unavailable.empty()) return fail(std::string(store::keychain_unavailable) + unavailable);
    if (id.empty()) return unusable_address();
    if (!store_failure.empty()) {
      return fail(std::string(store::could_not_store_token) + store_failure);
    }
    std::lock_guard lock(mutex_);
    items_[std::string(id)] = std::string(token);
    return {};
  }

  std::optional<Secret> read_token(std::string_view id) override {
    note("read", id);
    ++reads_started;
    if (read_delay.count() > 0) std::this_thread::sleep_for(read_delay);
    std::optional<Secret> found;
    {
      std::lock_guard lock(mutex_);
      if (const auto it = items_.find(id); it != items_.end()) found.emplace(it->second);
    }
    ++reads_finished;
    return found;
  }

  Result<void> forget_token(std::string_view id) override {
    note("forget", id);
    if (id.empty()) return unusable_address();
    std::lock_guard lock(mutex_);
    if (items_.erase(std::string(id)) == 0) return fail(std::string(store::no_entry_text));
    return {};
  }

  // The tokens held, by id.
  std::map<std::string, std::string, std::less<>> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  void put(std::string_view id, std::string_view token) {
    std::lock_guard lock(mutex_);
    items_[std::string(id)] = std::string(token);
  }
  // Every call so far, in order: "store ID", "read ID", "forget ID".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void forget_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  static Result<void> unusable_address() {
    return fail(std::string(store::keychain_unavailable) + std::string(store::empty_account_text));
  }
  void note(std::string_view what, std::string_view id) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string(what) + " " + std::string(id));
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
  std::vector<std::string> calls_;
};

}  // namespace dorv::testing

#pragma once

// A secret text (a bearer token) that wipes its bytes when it goes away. It
// owns one heap buffer that is never reallocated, so no stray copy of the
// secret is left behind in freed memory; copies are made only on purpose.

#include <cstddef>
#include <string_view>

namespace dorv {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  // A second secret with the same bytes, wiped on its own.
  [[nodiscard]] Secret copy() const { return Secret(view()); }
  [[nodiscard]] std::string_view view() const { return {bytes_, size_}; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

 private:
  void clear() noexcept;

  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace dorv

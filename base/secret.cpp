/*
 * Keeps a text in one exactly sized heap buffer, which moves hand over and clear() wipes before
 * freeing.
 */
#include "base/secret.hpp"

#include <cstring>
#include <utility>

#include <sodium.h>

namespace dorv {

Secret::Secret(std::string_view text) {
  // An empty text allocates nothing, so bytes_ stays null.
  if (text.empty()) return;
  bytes_ = new char[text.size()];
  std::memcpy(bytes_, text.data(), text.size());
  size_ = text.size();
}

Secret::~Secret() { clear(); }

Secret::Secret(Secret&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void Secret::clear() noexcept {
  if (bytes_ != nullptr) {
    // A plain memset just before delete[] could be optimised away; sodium_memzero is not.
    sodium_memzero(bytes_, size_);
    delete[] bytes_;
  }
  bytes_ = nullptr;
  size_ = 0;
}

}  // namespace dorv

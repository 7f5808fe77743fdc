#include "base/large_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace dorv {
namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t{2} * 1024 * 1024;

// The whole pages of `page` bytes inside a buffer, as [first, last).
struct WholePages {
  std::uintptr_t first;
  std::uintptr_t last;
};

[[maybe_unused]] WholePages whole_pages(void* data, std::size_t size, std::uintptr_t page) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  return {(start + page - 1) & ~(page - 1), (start + size) & ~(page - 1)};
}

// The byte of the buffer at `address`, reached from the buffer's own pointer
// rather than cast from the integer.
[[maybe_unused]] void* byte_at(void* data, std::uintptr_t address) {
  return static_cast<char*>(data) + (address - reinterpret_cast<std::uintptr_t>(data));
}

}  // namespace

void advise_large_buffer([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE)
  if (size < 2 * huge_page) return;
  const auto [first, last] = whole_pages(data, size, huge_page);
  if (last > first) madvise(byte_at(data, first), last - first, MADV_HUGEPAGE);
#endif
}

void prepare_buffer_to_fill(void* data, std::size_t size) noexcept {
  // A buffer large enough for huge pages faults in 2 MiB at a time already,
  // and would be made resident whole before its first bytes arrive (a server
  // may declare more than it sends).
  if (size >= 2 * huge_page) {
    advise_large_buffer(data, size);
    return;
  }
#if defined(MADV_POPULATE_WRITE)
  // Older kernels refuse the advice (EINVAL): the pages then fault in as before.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto [first, last] = whole_pages(data, size, page);
  if (last > first + 16 * page) {
    madvise(byte_at(data, first), last - first, MADV_POPULATE_WRITE);
  }
#endif
}

}  // namespace dorv

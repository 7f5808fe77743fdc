#include "base/large_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace dorv {
namespace {

[[maybe_unused]] constexpr std::uintptr_t huge_page = 2 * 1024 * 1024;

}  // namespace

void advise_large_buffer([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) noexcept {
#if defined(MADV_HUGEPAGE)
  if (size < 2 * huge_page) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (start + size) & ~(huge_page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void populate_large_buffer([[maybe_unused]] void* data,
                           [[maybe_unused]] std::size_t size) noexcept {
#if defined(MADV_POPULATE_WRITE)
  // A buffer large enough for huge pages faults in 2 MiB at a time already,
  // and would be made resident whole before its first bytes arrive (a server
  // may declare more than it sends). Older kernels refuse the advice
  // (EINVAL): the pages then fault in as before.
  if (size >= 2 * huge_page) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + size) & ~(page - 1);
  if (last > first + 16 * page) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#endif
}

}  // namespace dorv

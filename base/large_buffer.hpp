#pragma once

// Large buffers about to be filled at once (a chart's body, its token index).

#include <cstddef>

namespace dorv {

// Asks the system to back the buffer's whole 2 MiB pages with huge pages
// where it can: one page fault per 2 MiB instead of 512, which is most of
// the cost of filling a fresh buffer of several megabytes. Advice only:
// nothing changes where the system has no such pages, and small buffers
// are left alone.
void advise_large_buffer(void* data, std::size_t size) noexcept;

// For a buffer that will be filled to its end: a large one gets the advice
// above; a smaller one has its whole pages mapped at once, ready to be
// written (one call in place of a page fault for every 4 KiB as it fills).
// Advice only, like the above.
void prepare_buffer_to_fill(void* data, std::size_t size) noexcept;

}  // namespace dorv

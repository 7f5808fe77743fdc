#include "app/print_answer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <string_view>

namespace dorv::app {
namespace {

// Answers up to this size are written in one call, as they are.
constexpr std::size_t large_answer = std::size_t{64} * 1024;

// Waits until a non-blocking standard output has room again. False when the
// wait fails.
bool wait_for_room() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return poll(&out, 1, -1) >= 0 || errno == EINTR;
}

// Writes every byte of `parts` (at most two).
void write_all(iovec* parts, int count) {
  int first = 0;
  while (first < count) {
    const ssize_t written = writev(STDOUT_FILENO, parts + first, count - first);
    if (written < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_room()) continue;
      return;
    }
    auto left = static_cast<std::size_t>(written);
    while (first < count && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (first < count) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
}

#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ) && defined(SPLICE_F_GIFT)
// Whether standard output is a pipe. A large answer gets a pipe that holds
// more of it: with the usual 64 KiB, a reader that takes a little at a time
// makes the writer wait for it every 64 KiB.
bool large_pipe_on_output() {
  constexpr int large_pipe = 1024 * 1024;  // the most an unprivileged process may ask for
  const int size = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  if (size <= 0) return false;
  if (size < large_pipe) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, large_pipe);
  return true;
}

// Hands the text's pages to the pipe instead of copying them into it (for a
// chart of megabytes the copy is a good part of the printing); the reader
// then copies straight from them. The pages are read when the reader gets to
// them, perhaps after this process has ended, so they must never change
// again. Gives how much was handed over; the rest is written as usual.
std::size_t hand_over_to_pipe(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // vmsplice only reads the pages; iovec's base is not const all the same.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    const iovec part{const_cast<char*>(text.data() + done), text.size() - done};
    const ssize_t spliced = vmsplice(STDOUT_FILENO, &part, 1, 0);
    if (spliced < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_room()) continue;
      break;
    }
    done += static_cast<std::size_t>(spliced);
  }
  return done;
}
#else
bool large_pipe_on_output() { return false; }
std::size_t hand_over_to_pipe(std::string_view) { return 0; }
#endif

// The text of an answer handed to the pipe: kept, unchanged, until the
// process ends. Never freed, since freeing may write into it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
const std::string* handed_over = nullptr;

}  // namespace

void print_answer(std::string text) {
  std::cout.flush();
  std::string_view rest = text;
  if (text.size() > large_answer && large_pipe_on_output()) {
    handed_over = new std::string(std::move(text));
    rest = *handed_over;
    rest.remove_prefix(hand_over_to_pipe(rest));
  }
  char newline = '\n';
  // writev only reads; iovec's base is not const all the same.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
  std::array<iovec, 2> parts{{{const_cast<char*>(rest.data()), rest.size()}, {&newline, 1}}};
  write_all(parts.data(), static_cast<int>(parts.size()));
}

}  // namespace dorv::app

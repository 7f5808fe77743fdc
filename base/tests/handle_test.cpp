// The one owner of C resources: each value is released exactly once, by
// whoever holds it last, and an empty handle releases nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/handle.hpp"

namespace dorv {
namespace {

std::vector<int> released;
void note_release(int* value) { released.push_back(*value); }
using Counted = Handle<int*, note_release>;

TEST(Handle, ReleasesOnceWhoeverHoldsItLast) {
  released.clear();
  int first = 1;
  int second = 2;
  {
    Counted empty;
    EXPECT_FALSE(empty);
    Counted a(&first);
    Counted b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(*b, 1);
    b.reset(&second);
    EXPECT_EQ(released, std::vector<int>{1});
    int* given_up = b.release();
    EXPECT_EQ(given_up, &second);
    *b.out() = &second;  // as a C call handing back ownership
  }
  EXPECT_EQ(released, (std::vector<int>{1, 2}));
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Handle, ClosesDescriptorsAndRemovesFolders) {
  int raw = -1;
  {
    FileDescriptor fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    raw = fd.get();
    FileDescriptor moved = std::move(fd);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));
  FileDescriptor closing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(closing.release_now(), 0);
  EXPECT_FALSE(closing);

  const auto folder =
      std::filesystem::temp_directory_path() / ("dorv-handle-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "file") << "x";
  { TemporaryFolder owned(folder); }
  EXPECT_FALSE(std::filesystem::exists(folder));
  TemporaryFolder none;  // an empty path is never removed
}

}  // namespace
}  // namespace dorv

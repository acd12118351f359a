#include "core/base/unique_fd.hpp"

#include <fcntl.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, OwnershipMovesAndEachDescriptorClosesOnce) {
  const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  UniqueFd kept(second);
  {
    UniqueFd source(first);
    UniqueFd moved(std::move(source));
    EXPECT_FALSE(source.valid());
    // Taking `moved` over closes what `kept` held, and only that.
    kept = std::move(moved);
    EXPECT_FALSE(is_open(second));
    EXPECT_TRUE(is_open(first));
  }
  // The emptied owners going out of scope left the descriptor alone.
  EXPECT_TRUE(is_open(first));
  EXPECT_TRUE(kept.close());
  EXPECT_FALSE(is_open(first));
  EXPECT_FALSE(kept.valid());
}

TEST(UniqueFd, AnImplicitCloseLeavesErrnoAsItWas) {
  UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  // A failing close sets EBADF: close the number behind the owner's back.
  ASSERT_EQ(::close(fd.get()), 0);
  errno = ENOENT;
  fd.reset();
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace quillmoor

#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/unique_fd.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace bk::platform {
namespace {

UniqueFd open_rw(const std::filesystem::path& p) { return UniqueFd(::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)); }

TEST(FileLock, TwoOpensInOneProcessExcludeEachOther) {
  test::TempDir t;
  UniqueFd a = open_rw(t / "x.lock"), b = open_rw(t / "x.lock");
  ASSERT_TRUE(lock_file_exclusive(a.get()));
  // A record lock would be granted again to the same process; this one is not.
  EXPECT_EQ(try_lock_file_exclusive(b.get()), false);
  EXPECT_EQ(try_lock_file_shared(b.get()), false);
  a.reset();  // closing releases
  EXPECT_EQ(try_lock_file_exclusive(b.get()), true);
  ASSERT_TRUE(unlock_file(b.get()));

  UniqueFd c = open_rw(t / "x.lock");
  EXPECT_EQ(try_lock_file_shared(b.get()), true);
  EXPECT_EQ(try_lock_file_shared(c.get()), true);
  EXPECT_EQ(try_lock_file_exclusive(open_rw(t / "x.lock").get()), false);
}

TEST(FileLock, AHolderThatDiesReleasesTheLock) {
  test::TempDir t;
  test::Signal locked;
  test::Child holder([&] {
    UniqueFd fd = open_rw(t / "x.lock");
    if (!lock_file_exclusive(fd.get())) return 1;
    locked.notify();
    for (;;) ::pause();
  });
  ASSERT_TRUE(locked.wait(30000));
  UniqueFd mine = open_rw(t / "x.lock");
  EXPECT_EQ(try_lock_file_exclusive(mine.get()), false);
  holder.kill_now();
  EXPECT_TRUE(lock_file_exclusive(mine.get()));
}

}  // namespace
}  // namespace bk::platform

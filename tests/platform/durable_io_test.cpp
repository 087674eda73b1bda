#include "platform/durable_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace bk::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

TEST(SyncFile, AFlushTheObjectCannotDoCountsAsDone) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  UniqueFd r(p[0]), w(p[1]);
  EXPECT_TRUE(sync_file_ignoring_unsupported(r.get()));  // fsync of a pipe: EINVAL
  auto bad = sync_file_ignoring_unsupported(-1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().raw_os_error(), 6);
}

// The rename, and the hard-link form used where a file system cannot rename without replacing.
class RenameNoReplace : public ::testing::TestWithParam<bool> {
 protected:
  IoStatus move(int dir, std::string_view from, std::string_view to) const {
    return GetParam() ? link_then_unlink_at(dir, from, dir, to) : rename_no_replace_at(dir, from, dir, to);
  }
};

TEST_P(RenameNoReplace, MovesOnlyOntoAFreeName) {
  test::TempDir t;
  UniqueFd dir(::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  write_file(t / "staged", "new");
  write_file(t / "taken", "old");

  auto refused = move(dir.get(), "staged", "taken");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(IoKind::AlreadyExists));
  EXPECT_EQ(read_file(t / "taken"), "old");
  EXPECT_EQ(read_file(t / "staged"), "new");

  ASSERT_TRUE(move(dir.get(), "staged", "free"));
  EXPECT_EQ(read_file(t / "free"), "new");
  EXPECT_FALSE(fs::exists(t / "staged"));
}

INSTANTIATE_TEST_SUITE_P(Forms, RenameNoReplace, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LinkThenUnlink" : "Rename"; });

}  // namespace
}  // namespace bk::platform

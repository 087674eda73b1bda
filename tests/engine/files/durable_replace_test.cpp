#include "engine/files/durable_replace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "support/byte_text.hpp"
#include "support/child_process.hpp"
#include "support/recording_protection_route.hpp"
#include "support/syscall_trap.hpp"
#include "support/temp_dir.hpp"

namespace bk::files {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ReplaceFileThroughTemporary, ReplacesTheTargetAndLeavesNothingElse) {
  TempDir t;
  write_file(t / "state.json", "old");
  ASSERT_TRUE(replace_file_through_temporary(t / "state.json.tmp", t / "state.json", bytes_of("new content")));
  EXPECT_EQ(read_file(t / "state.json"), "new content");
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"state.json"}));
}

TEST(ReplaceFileThroughTemporary, AWriterKilledBeforeTheRenameLeavesTheOldFileWhole) {
  TempDir t;
  const std::string old_content(100000, 'o'), new_content(300000, 'n');
  write_file(t / "state.json", old_content);
  test::Signal at_rename;
  test::Child writer([&] {
    if (!test::stop_at_first_rename(at_rename)) return 2;
    (void)replace_file_through_temporary(t / "state.json.tmp", t / "state.json", bytes_of(new_content));
    return 3;  // never reached: the rename stops the process
  });
  ASSERT_TRUE(at_rename.wait(30000));
  EXPECT_EQ(read_file(t / "state.json.tmp"), new_content);  // written and flushed, not yet renamed
  writer.kill_now();
  EXPECT_EQ(writer.wait(), -SIGKILL);
  EXPECT_EQ(read_file(t / "state.json"), old_content);

  // The next write works around the leftover temporary file and leaves it be.
  ASSERT_TRUE(replace_file_through_temporary(t / "state.json.tmp", t / "state.json", bytes_of("next")));
  EXPECT_EQ(read_file(t / "state.json"), "next");
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"state.json", "state.json.tmp"}));
}

TEST(ReplaceFileThroughTemporary, CollisionsTakeThePidAndTheNextCounterValue) {
  TempDir t;
  write_file(t / "state.json", "old");
  test::Signal at_rename;
  test::Child writer([&] {  // a fresh process, so its collision counter starts at 0
    std::string pid = std::to_string(::getpid());
    write_file(t / "state.json.tmp", "leftover");
    write_file(t / ("state.json.tmp." + pid + "-0"), "leftover");
    if (!test::stop_at_first_rename(at_rename)) return 2;
    (void)replace_file_through_temporary(t / "state.json.tmp", t / "state.json", bytes_of("new"));
    return 3;
  });
  ASSERT_TRUE(at_rename.wait(30000));
  std::string pid = std::to_string(writer.pid());
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"state.json", "state.json.tmp", "state.json.tmp." + pid + "-0",
                                                       "state.json.tmp." + pid + "-1"}));
  EXPECT_EQ(read_file(t / ("state.json.tmp." + pid + "-1")), "new");
  EXPECT_EQ(read_file(t / ("state.json.tmp." + pid + "-0")), "leftover");
}

TEST(ReplaceFileThroughTemporary, AFailedRenameRemovesTheTemporaryFile) {
  TempDir t;
  fs::create_directories(t / "target" / "inside");  // a folder cannot be replaced by a file
  auto r = replace_file_through_temporary(t / "target.tmp", t / "target", bytes_of("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_io());
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"target"}));
}

TEST(ReplaceFileThroughTemporary, GuardedTargetsGoToTheProtectionService) {
  TempDir t;
  test::ScopedProtectionRoute route;
  route->guarded.insert(t / "guarded.json");
  ASSERT_TRUE(replace_file_through_temporary(t / "guarded.json.tmp", t / "guarded.json", bytes_of("payload")));
  ASSERT_EQ(route->sent.size(), 1u);
  EXPECT_EQ(route->sent[0].first, t / "guarded.json");
  EXPECT_EQ(route->sent[0].second, "payload");
  EXPECT_TRUE(names_in(t.path()).empty());  // nothing written here

  route->route_error = EngineError::other("service unreachable");
  auto r = replace_file_through_temporary(t / "x.tmp", t / "x", bytes_of("payload"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "service unreachable");
  EXPECT_TRUE(names_in(t.path()).empty());
}

}  // namespace
}  // namespace bk::files

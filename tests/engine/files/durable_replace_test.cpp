#include "engine/files/durable_replace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/os_error.hpp"
#include "support/byte_text.hpp"
#include "support/child_process.hpp"
#include "support/faulty_file_system.hpp"
#include "support/recording_protection_route.hpp"
#include "support/syscall_trap.hpp"
#include "support/test_context.hpp"
#include "support/temp_dir.hpp"

namespace bk::files {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using test::make_test_context;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ReplaceFileThroughTemporary, ReplacesTheTargetAndLeavesNothingElse) {
  TempDir t;
  auto context = make_test_context();
  write_file(t / "state.json", "old");
  ASSERT_TRUE(
      replace_file_through_temporary(*context, t / "state.json.tmp", t / "state.json", bytes_of("new content")));
  EXPECT_EQ(read_file(t / "state.json"), "new content");
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"state.json"}));
}

TEST(ReplaceFileThroughTemporary, AWriterKilledBeforeTheRenameLeavesTheOldFileWhole) {
  TempDir t;
  auto context = make_test_context();
  const std::string old_content(100000, 'o'), new_content(300000, 'n');
  write_file(t / "state.json", old_content);
  test::Signal at_rename;
  test::Child writer([&] {
    if (!test::stop_at_first_rename(at_rename)) return 2;
    (void)replace_file_through_temporary(*context, t / "state.json.tmp", t / "state.json", bytes_of(new_content));
    return 3;  // never reached: the rename stops the process
  });
  ASSERT_TRUE(at_rename.wait(30000));
  EXPECT_EQ(read_file(t / "state.json.tmp"), new_content);  // written and flushed, not yet renamed
  writer.kill_now();
  EXPECT_EQ(writer.wait(), -SIGKILL);
  EXPECT_EQ(read_file(t / "state.json"), old_content);

  // The next write works around the leftover temporary file and leaves it be.
  ASSERT_TRUE(replace_file_through_temporary(*context, t / "state.json.tmp", t / "state.json", bytes_of("next")));
  EXPECT_EQ(read_file(t / "state.json"), "next");
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"state.json", "state.json.tmp"}));
}

TEST(ReplaceFileThroughTemporary, CollisionsTakeThePidAndTheNextCounterValue) {
  TempDir t;
  auto context = make_test_context();
  write_file(t / "state.json", "old");
  test::Signal at_rename;
  test::Child writer([&] {  // a fresh process, so its collision counter starts at 0
    std::string pid = std::to_string(::getpid());
    write_file(t / "state.json.tmp", "leftover");
    write_file(t / ("state.json.tmp." + pid + "-0"), "leftover");
    if (!test::stop_at_first_rename(at_rename)) return 2;
    (void)replace_file_through_temporary(*context, t / "state.json.tmp", t / "state.json", bytes_of("new"));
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
  auto context = make_test_context();
  fs::create_directories(t / "target" / "inside");  // a folder cannot be replaced by a file
  auto r = replace_file_through_temporary(*context, t / "target.tmp", t / "target", bytes_of("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_io());
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"target"}));
}

TEST(ReplaceFileThroughTemporary, GuardedTargetsGoToTheProtectionService) {
  TempDir t;
  test::ContextWithRecordingRoute route;
  auto& context = route.context();
  route->guarded.insert(t / "guarded.json");
  ASSERT_TRUE(replace_file_through_temporary(context, t / "guarded.json.tmp", t / "guarded.json", bytes_of("payload")));
  ASSERT_EQ(route->sent.size(), 1u);
  EXPECT_EQ(route->sent[0].first, t / "guarded.json");
  EXPECT_EQ(route->sent[0].second, "payload");
  EXPECT_TRUE(names_in(t.path()).empty());  // nothing written here

  route->route_error = EngineError::other("service unreachable");
  auto r = replace_file_through_temporary(context, t / "x.tmp", t / "x", bytes_of("payload"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "service unreachable");
  EXPECT_TRUE(names_in(t.path()).empty());
}

// The replacement reaches files only through the engine context's file system:
// a write that fails there leaves the old file and no temporary file, and a
// folder flush that fails after the rename is the warning of a replaced file.
TEST(ReplaceFileThroughTemporary, GoesThroughTheContextsFileSystem) {
  using test::FaultyFileSystem;
  struct Case {
    const char* name;
    FaultyFileSystem::Call call;
    bool replaced;
  } cases[] = {
      {"failed write", FaultyFileSystem::Call::Write, false},
      {"failed folder flush", FaultyFileSystem::Call::FolderFlush, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    write_file(t / "state.json", "old");
    FaultyFileSystem files;
    files.fail(c.call, 0, 1, platform::io_error_from_errno(EIO));
    auto context = make_test_context(test::test_engine_options(files));
    auto r = replace_file_through_temporary(*context, t / "state.json.tmp", t / "state.json", bytes_of("new"));
    EXPECT_EQ(files.calls(c.call), 1);
    EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"state.json"}));
    if (c.replaced) {
      ASSERT_TRUE(r) << r.error().to_string();
      ASSERT_TRUE(r->unflushed);
      EXPECT_EQ(r->unflushed->raw_os_error(), 1117);  // EIO as its Windows code
      EXPECT_EQ(read_file(t / "state.json"), "new");
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is_io());
      EXPECT_EQ(read_file(t / "state.json"), "old");
    }
  }
}

// Runs `write` in a child process whose flushes are recorded (and a folder's
// flush answers `folder_error`), and returns the child's exit status and the
// flushes, each "folder " or "file " and a path below `t` ("." for `t`).
std::pair<int, std::vector<std::string>> with_flushes_recorded(const TempDir& t, int folder_error,
                                                                const std::function<bool()>& write) {
  const fs::path log = t / "flushes.log";
  write_file(log, "");
  test::Child child([&] {
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || !test::record_flushes(fd, folder_error)) return 2;
    return write() ? 0 : 1;
  });
  int status = child.wait();
  std::vector<std::string> flushes;
  std::istringstream lines(read_file(log));
  const std::string root = fs::canonical(t.path()).string();
  for (std::string line; std::getline(lines, line);) {
    if (auto at = line.find(root); at != std::string::npos) {
      std::string rest = line.substr(at + root.size());
      line = line.substr(0, at) + (rest.empty() ? "." : rest.substr(1));
    }
    flushes.push_back(line);
  }
  fs::remove(log);
  return {status, flushes};
}

TEST(ReplaceFileDurably, EveryFolderItMakesIsFlushedInItsParent) {
  TempDir t;
  fs::create_directories(t / "app");
  const fs::path target = t / "app" / "new" / "deeper" / "settings.json";
  auto [status, flushes] = with_flushes_recorded(
      t, 0, [&] { return bool(replace_file_durably(target, bytes_of("{}"), platform::default_file_system())); });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(read_file(target), "{}");
  ASSERT_EQ(flushes.size(), 4u);
  EXPECT_EQ(flushes[0], "folder app");      // holds the new "new"
  EXPECT_EQ(flushes[1], "folder app/new");  // holds the new "deeper"
  EXPECT_TRUE(flushes[2].starts_with("file app/new/deeper/settings.json.tmp-")) << flushes[2];
  EXPECT_EQ(flushes[3], "folder app/new/deeper");  // holds the renamed file
}

// A folder flush that fails after the rename does not undo the replacement,
// so the replacement is reported; one that fails before any file was written
// fails the write.
TEST(ReplaceFileDurably, AFailedFolderFlushIsAFailureOnlyBeforeTheRename) {
  TempDir t;
  write_file(t / "settings.json", "old");
  auto [replaced, flushes] = with_flushes_recorded(t, EIO, [&] {
    auto r = replace_file_durably(t / "settings.json", bytes_of("new"), platform::default_file_system());
    return r && r->unflushed && r->unflushed->raw_os_error() == platform::io_error_from_errno(EIO).raw_os_error();
  });
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(flushes.back(), "folder .");
  EXPECT_EQ(read_file(t / "settings.json"), "new");
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"settings.json"}));

  auto [refused, ignored] = with_flushes_recorded(t, EIO, [&] {
    return bool(replace_file_durably(t / "made" / "settings.json", bytes_of("new"), platform::default_file_system()));
  });
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(names_in(t / "made").empty());
}

}  // namespace
}  // namespace bk::files

#include "engine/repo/saved_folders.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "engine/repo/layout.hpp"
#include "repo_fixture.hpp"
#include "support/child_process.hpp"
#include "support/syscall_trap.hpp"

namespace bk::repo {
namespace {

using testing::RepoWorld;
namespace fs = std::filesystem;

TEST(SavedBackupFolders, MissingDamagedAndUnchangedFiles) {
  RepoWorld world("PC");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(load_saved_backup_folders(platform::default_file_system()).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  fs::create_directories(world.app_data());
  fs::path file = world.app_data() / "repository-folders.json";
  test::write_file(file, "[oops");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(load_saved_backup_folders(platform::default_file_system()).empty());
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
      "BrightKeeper could not read its saved backup folders: json error: "));

  save_destination_backup_folder(world.context(), "local:/a", "PC");
  EXPECT_EQ(test::read_file(file), "{\n  \"local:/a\": \"PC\"\n}");
  auto before = fs::last_write_time(file);
  fs::last_write_time(file, before - std::chrono::hours(1));
  save_destination_backup_folder(world.context(), "local:/a", "PC");
  EXPECT_EQ(fs::last_write_time(file), before - std::chrono::hours(1));

  save_destination_backup_folder(world.context(), "local:/b", "bad\\name");
  EXPECT_EQ(saved_computer_name(load_saved_backup_folders(platform::default_file_system()), "local:/b"), std::nullopt);
}

// A folder flush that fails once the file is replaced does not undo the save:
// it is saved, and the warning says that it may not survive a crash yet.
TEST(SavedBackupFolders, AFolderFlushFailureAfterTheSaveIsAWarning) {
  RepoWorld world("PC");
  fs::create_directories(world.app_data());
  const fs::path log = world.dir / "stderr.log";
  test::Child child([&] {
    int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int flushes = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (err < 0 || flushes < 0 || ::dup2(err, STDERR_FILENO) < 0 || !test::record_flushes(flushes, EIO)) return 2;
    save_destination_backup_folder(world.context(), "local:/a", "PC");
    return 0;
  });
  ASSERT_EQ(child.wait(), 0);
  EXPECT_EQ(saved_computer_name(load_saved_backup_folders(platform::default_file_system()), "local:/a"), "PC");
  EXPECT_TRUE(test::read_file(log).starts_with("BrightKeeper saved the backup folder for a destination, but the "
                                               "change may not survive a crash yet: "))
      << test::read_file(log);
}

TEST(SavedBackupFolders, RememberUsesLocalAndDriveKeysButNotCopiedNames) {
  RepoWorld world("PC");
  world.volumes->mount("volume-uuid:d", world.folder("usb"));
  fs::path root = world.folder("usb/Backups/");
  remember_backup_folder(world.context(), root.string() + "/", "PC");
  auto saved = load_saved_backup_folders(platform::default_file_system());
  EXPECT_EQ(saved[local_destination_key(root)], "PC");
  EXPECT_EQ(saved["drive-folder:volume-uuid:d|Backups"], "PC");

  fs::path copies = world.folder("copies");
  remember_copy_backup_folder(world.context(), copy_key(local_destination_key(copies)), "Primary", "plan-1,plan-2");
  remember_backup_folder(world.context(), copies, "Primary");
  saved = load_saved_backup_folders(platform::default_file_system());
  EXPECT_FALSE(saved.contains(local_destination_key(copies)));
  EXPECT_EQ(saved[copy_plans_key(copy_key(local_destination_key(copies)))], "plan-1,plan-2");
}

}  // namespace
}  // namespace bk::repo

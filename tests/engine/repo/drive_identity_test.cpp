#include "engine/repo/drive_identity.hpp"

#include <gtest/gtest.h>

#include "repo_fixture.hpp"

namespace bk::repo {
namespace {

using testing::make_repository;
using testing::RepoWorld;
namespace fs = std::filesystem;

TEST(DriveIdentity, DriveFolderKeysAndRelocation) {
  RepoWorld world("PC");
  world.volumes->mount("volume-uuid:usb-1", world.folder("media/USB"));
  fs::path old_path = world.folder("media/USB/Backups/Home");
  EXPECT_EQ(destination_path_identity(world.context(), old_path), "drive-folder:volume-uuid:usb-1|Backups/Home");
  EXPECT_EQ(path_below_volume_mount_point(world.context(), world.dir / "media" / "USB"), "");
  // Folders on volumes without a stable identity get no key.
  EXPECT_EQ(destination_path_identity(world.context(), world.folder("elsewhere")), std::nullopt);

  auto failed = identify_destination_volume(world.context(), world.dir / "missing");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_user(ErrorKind::DestinationUnavailable));
  EXPECT_TRUE(failed.error().to_string().starts_with("Could not read the selected destination at "));
  test::write_file(world.dir / "file", "x");
  EXPECT_EQ(identify_destination_volume(world.context(), world.dir / "file").error().to_string(),
            "The selected backup destination is not a folder.");

  // The drive is plugged in again under another mount folder; a stray folder
  // named like a shorter tail of the old path does not win over the real one.
  make_repository(old_path / "BrightKeeper" / "PC.bkeeper", "PC");
  fs::rename(world.dir / "media" / "USB", world.dir / "USB-2");
  world.volumes->mount("volume-uuid:usb-1", world.dir / "USB-2");
  fs::create_directories(world.dir / "USB-2" / "Home");
  EXPECT_EQ(relocate_on_volume(world.context(), old_path, "volume-uuid:usb-1"),
            world.dir / "USB-2" / "Backups" / "Home");
  EXPECT_EQ(relocate_on_volume(world.context(), old_path, "volume-uuid:gone"), std::nullopt);
  EXPECT_EQ(relocate_on_volume(world.context(), old_path, "unix-device:8:1"), std::nullopt);
}

}  // namespace
}  // namespace bk::repo

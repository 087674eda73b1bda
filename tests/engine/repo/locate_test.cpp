#include "engine/repo/locate.hpp"

#include <gtest/gtest.h>

#include "engine/repo/layout.hpp"
#include "repo_fixture.hpp"

namespace bk::repo {
namespace {

using testing::make_repository;
using testing::RepoWorld;
namespace fs = std::filesystem;

std::string error_text(const Result<fs::path>& r) { return r ? "ok: " + r->string() : r.error().to_string(); }

TEST(LocateRepository, ContainerFormsAtADestination) {
  RepoWorld world("PC");
  fs::path root = world.folder("dest");
  // Neither form: the ".bkeeper" form is where a new one goes.
  EXPECT_EQ(locate_repository_root(world.context(), root, "PC"), root / "BrightKeeper" / "PC.bkeeper");
  // Only the plain form.
  fs::create_directories(root / "BrightKeeper" / "PC");
  EXPECT_EQ(locate_repository_root(world.context(), root, "PC"), root / "BrightKeeper" / "PC");
  // Both forms: refused, ".bkeeper" named first.
  fs::create_directories(root / "BrightKeeper" / "PC.bkeeper");
  EXPECT_EQ(error_text(locate_repository_root(world.context(), root, "PC")),
            "This destination contains two BrightKeeper containers for the same computer: " +
                (root / "BrightKeeper" / "PC.bkeeper").string() + " and " + (root / "BrightKeeper" / "PC").string() +
                ". BrightKeeper will not guess which backup is authoritative; review or repair the duplicate "
                "locations first.");
  // A destination that is a repository itself wins over containers, whoever made it.
  make_repository(root, "SomeoneElse");
  EXPECT_EQ(locate_repository_root(world.context(), root, "PC"), root);
  EXPECT_EQ(error_text(locate_repository_root(world.context(), world.folder("other"), "bad/name")),
            "repository machine name must be one safe portable path component");
}

TEST(LocateRepository, FindsThisComputerAmongSeveral) {
  RepoWorld world("DESKTOP-1");
  fs::path root = world.folder("drive");
  make_repository(root / "BrightKeeper" / "Laptop.bkeeper", "Laptop");
  make_repository(root / "BrightKeeper" / "DESKTOP-1.bkeeper", "DESKTOP-1");
  make_repository(root / "BrightKeeper" / "Server", "Server");
  EXPECT_EQ(locate_repository_for_this_computer(world.context(), root), root / "BrightKeeper" / "DESKTOP-1.bkeeper");
}

TEST(LocateRepository, RenamedComputerKeepsItsContainer) {
  RepoWorld world("OLD");
  fs::path root = world.folder("dest");
  make_repository(root / "BrightKeeper" / "OLD.bkeeper", "OLD");
  remember_container_for_destination(world.context(), root, root / "BrightKeeper" / "OLD.bkeeper");
  world.rename_computer("NEW");
  EXPECT_EQ(locate_repository_for_this_computer(world.context(), root), root / "BrightKeeper" / "OLD.bkeeper");
  // Once the old container is gone, the new name is used.
  fs::remove_all(root / "BrightKeeper" / "OLD.bkeeper");
  EXPECT_EQ(locate_repository_for_this_computer(world.context(), root), root / "BrightKeeper" / "NEW.bkeeper");
}

TEST(LocateRepository, MovedDriveFindsTheContainerOfAnEarlierName) {
  RepoWorld world("OLD");
  world.volumes->mount("volume-uuid:disk-1", world.folder("mnt-a"));
  fs::path first = world.folder("mnt-a/Backups");
  make_repository(first / "BrightKeeper" / "OLD.bkeeper", "OLD");
  remember_container_for_destination(world.context(), first, first / "BrightKeeper" / "OLD.bkeeper");
  auto saved = load_saved_backup_folders(platform::default_file_system());
  EXPECT_EQ(saved["drive-folder:volume-uuid:disk-1|Backups"], "OLD");

  // The drive comes back at another mount folder, and the computer was renamed.
  fs::rename(world.dir / "mnt-a", world.dir / "mnt-b");
  world.volumes->mount("volume-uuid:disk-1", world.dir / "mnt-b");
  world.rename_computer("NEW");
  fs::path moved = world.dir / "mnt-b" / "Backups";
  EXPECT_EQ(locate_repository_for_this_computer(world.context(), moved), moved / "BrightKeeper" / "OLD.bkeeper");
}

TEST(LocateRepository, ExtraCopyBindingNeedsConfirmationForADestination) {
  RepoWorld world("PC");
  fs::path root = world.folder("copies");
  make_repository(root / "BrightKeeper" / "Primary.bkeeper", "Primary");
  remember_copy_backup_folder(world.context(), copy_key(local_destination_key(root)), "Primary", "");
  EXPECT_EQ(resolve_machine_folder(world.context(), root), "Primary");
  CopyBindingFilter refuse = [](const SavedBackupFolders&, const std::string&) { return false; };
  CopyBindingFilter confirm = [](const SavedBackupFolders&, const std::string&) { return true; };
  EXPECT_EQ(resolve_machine_folder(world.context(), root, &refuse), "PC");
  EXPECT_EQ(resolve_machine_folder(world.context(), root, &confirm), "Primary");
}

TEST(LocateRepository, ChosenComputerForRecoveryTools) {
  RepoWorld world("Desktop");
  fs::path root = world.folder("usb");
  fs::path product = root / "BrightKeeper";
  EXPECT_EQ(error_text(locate_repository_for_computer(world.context(), root, std::nullopt, "Desktop")),
            "No BrightKeeper backup was found in " + root.string() +
                ". Choose the drive or folder that holds the BrightKeeper folder.");
  make_repository(product / "Laptop", "Laptop");
  EXPECT_EQ(locate_repository_for_computer(world.context(), root, std::nullopt, "Desktop"), product / "Laptop");
  EXPECT_EQ(locate_repository_for_computer(world.context(), root, "", "Desktop"), product / "Laptop");
  make_repository(product / "PC.bkeeper", "PC");
  EXPECT_EQ(locate_repository_for_computer(world.context(), root, "  PC ", "Desktop"), product / "PC.bkeeper");
  EXPECT_EQ(error_text(locate_repository_for_computer(world.context(), root, std::nullopt, "Desktop")),
            root.string() + " holds backups from more than one computer: Laptop, PC. Choose one with --computer NAME.");
  EXPECT_EQ(error_text(locate_repository_for_computer(world.context(), root, "Mac", "Desktop")),
            "No backup from a computer named Mac was found in " + root.string() + ". Backups found: Laptop, PC.");
  make_repository(product / "PC", "PC");
  EXPECT_EQ(error_text(locate_repository_for_computer(world.context(), root, "PC", "Desktop")),
            "There are two backups for the computer PC: " + (product / "PC").string() + " and " +
                (product / "PC.bkeeper").string() + ". Open the exact folder you want.");
  // The product folder itself may be chosen; another letter case is not the product folder.
  EXPECT_EQ(locate_repository_for_computer(world.context(), product, "Laptop", "Desktop"), product / "Laptop");
  fs::path other = world.folder("x/brightkeeper");
  make_repository(other / "Laptop", "Laptop");
  EXPECT_FALSE(locate_repository_for_computer(world.context(), other, "Laptop", "Desktop"));
}

TEST(LocateRepository, SetsAnUnencryptedExtraCopyAside) {
  RepoWorld world("PC");
  fs::path root = world.folder("replica");
  make_repository(root / "BrightKeeper" / "PC.bkeeper", "PC");
  auto moved = set_aside_unencrypted_extra_copy(world.context(), root, "PC");
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(*moved, root / "BrightKeeper" / "PC.bkeeper.unencrypted-copy");
  EXPECT_TRUE(fs::exists(*moved / "config.json"));
  EXPECT_EQ(find_unencrypted_copy_folder(platform::default_file_system(), root, "PC").value(), *moved);
  make_repository(root / "BrightKeeper" / "PC.bkeeper", "PC");
  EXPECT_EQ(error_text(set_aside_unencrypted_extra_copy(world.context(), root, "PC")),
            "an older unencrypted copy is still set aside there");
  fs::path direct = world.folder("direct");
  make_repository(direct, "PC");
  EXPECT_EQ(error_text(set_aside_unencrypted_extra_copy(world.context(), direct, "PC")),
            "the extra copy is the chosen folder itself, which is never renamed");
  EXPECT_TRUE(fs::exists(direct / "config.json"));
}

}  // namespace
}  // namespace bk::repo

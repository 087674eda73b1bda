#include "engine/repo/pins.hpp"

#include <gtest/gtest.h>

#include "engine/record/record.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/saved_folders.hpp"
#include "repo_fixture.hpp"

namespace bk::repo {
namespace {

using testing::RepoWorld;
namespace fs = std::filesystem;
const std::string kRepoId = "0123456789abcdef0123456789abcdef";

std::string refusal(const Status& s) { return s ? "ok" : s.error().to_string(); }

TEST(EncryptionPins, ContainerPinsItsDestinationRoot) {
  RepoWorld world("PC");
  fs::path root = world.folder("dest");
  fs::path repo = root / "BrightKeeper" / "PC";
  EXPECT_EQ(pin_root_of(world.context(), repo), root);
  EXPECT_EQ(pin_root_of(world.context(), root / "BrightKeeper" / "PC.bkeeper"), root);
  EXPECT_EQ(pin_root_of(world.context(), root / "elsewhere" / "PC"), root / "elsewhere" / "PC");
  EXPECT_TRUE(check_encryption_not_removed(world.context(), repo));

  record_encryption_pin(world.context(), repo, kRepoId);
  auto pins = load_encryption_pins(platform::default_file_system());
  ASSERT_TRUE(pins);
  EXPECT_EQ(pins->pins, (std::map<std::string, std::string>{{root.string(), kRepoId}}));
  const std::string text = refusal(check_encryption_not_removed(world.context(), repo));
  EXPECT_EQ(text,
            "This backup was encrypted when this computer last opened it, but its settings file now says it isn't. "
            "BrightKeeper won't read it or write unencrypted data to it.");
  EXPECT_TRUE(check_encryption_not_removed(world.context(), repo).error().is_user(ErrorKind::EncryptionRemoved));
  EXPECT_EQ(refusal(check_pinned_location(world.context(), root / "BrightKeeper" / "PC.bkeeper")), text);
  EXPECT_TRUE(is_location_pinned(world.context(), root));
  EXPECT_FALSE(is_location_pinned(world.context(), world.folder("unrelated")));
}

TEST(EncryptionPins, SavedNameSharesThePinRootAndVolumeKeysMatchBySuffix) {
  RepoWorld world("PC");
  world.volumes->mount("volume-uuid:v1", world.folder("drive"));
  fs::path root = world.folder("drive/Backups");
  save_destination_backup_folder(world.context(), local_destination_key(root), "Other");
  EXPECT_EQ(pin_candidate_names(world.context(), root), (std::vector<std::string>{"PC", "Other"}));
  EXPECT_EQ(pin_root_of(world.context(), root / "BrightKeeper" / "Other.bkeeper"), root);

  record_encryption_pin(world.context(), root / "BrightKeeper" / "Other.bkeeper", kRepoId);
  auto pins = load_encryption_pins(platform::default_file_system());
  ASSERT_TRUE(pins);
  EXPECT_TRUE(pins->pins.contains("volume-uuid:v1|" + root.string()));
  EXPECT_TRUE(pin_key_matches("volume-uuid:zz|" + root.string(), root.string()));
  EXPECT_FALSE(pin_key_matches("x" + root.string(), root.string()));
  EXPECT_FALSE(check_pinned_location(world.context(), root / "BrightKeeper" / "PC"));
}

TEST(EncryptionPins, DamagedFileWarnsAndIsReplacedByTheNextPin) {
  RepoWorld world("PC");
  fs::create_directories(world.app_data());
  test::write_file(world.app_data() / "encryption-pins.json", "{not json");
  fs::path repo = world.folder("d/BrightKeeper/PC");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(check_encryption_not_removed(world.context(), repo));
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("BrightKeeper could not read its encryption pins: "));
  record_encryption_pin(world.context(), repo, kRepoId);
  EXPECT_FALSE(check_encryption_not_removed(world.context(), repo));
}

TEST(EncryptionPins, KeepsOtherMembersAndWithdrawsALocation) {
  RepoWorld world("PC");
  fs::create_directories(world.app_data());
  test::write_file(world.app_data() / "encryption-pins.json",
                   R"({"pins":{"X:\\Old":"r"},"own":["X:\\Old"],"encrypted_plans":["plan-1"],"future":1})");
  fs::path root = world.folder("dest");
  record_encryption_pin(world.context(), root / "BrightKeeper" / "PC", kRepoId);
  auto pins = load_encryption_pins(platform::default_file_system());
  ASSERT_TRUE(pins);
  EXPECT_EQ(pins->encrypted_plans, (std::set<std::string>{"plan-1"}));
  EXPECT_EQ(pins->pins.size(), 2u);

  EXPECT_EQ(refusal(check_destination_pins(world.context(), root)),
            "This computer's encrypted backup at this destination is missing. Set up this destination again before "
            "backing up.");
  update_encryption_pins(world.context(), root / "BrightKeeper" / "PC");
  pins = load_encryption_pins(platform::default_file_system());
  EXPECT_EQ(pins->pins, (std::map<std::string, std::string>{{"X:\\Old", "r"}}));
  EXPECT_EQ(pins->own, (std::set<std::string>{"X:\\Old"}));
  EXPECT_TRUE(check_destination_pins(world.context(), root));
}

}  // namespace
}  // namespace bk::repo

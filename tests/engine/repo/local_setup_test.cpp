#include "engine/repo/local_setup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/crypto/key_file_local.hpp"
#include "engine/crypto/unlock.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/open.hpp"
#include "engine/repo/pins.hpp"
#include "engine/store/repo_store.hpp"
#include "repo_fixture.hpp"
#include "support/byte_text.hpp"
#include "support/child_process.hpp"

namespace bk::repo {
namespace {

using testing::make_repository;
using testing::MemoryKeyStore;
using testing::RepoWorld;
namespace fs = std::filesystem;

constexpr std::string_view kPassphrase = "correct horse battery";

std::string error_of(const Result<LocalFolderPreparation>& r) {
  if (!r) return r.error().to_string();
  return std::holds_alternative<fs::path>(*r) ? "existing" : "prepared";
}

using bk::test::bytes_of;

TEST(LocalRepositorySetup, EncryptedRepositoryOpensAgainInAnotherProcessWithItsPassphrase) {
  RepoWorld world("PC");
  fs::path root = world.folder("usb");
  fs::path container = root / "BrightKeeper" / "PC.bkeeper";
  test::Child child([&] {
    MemoryKeyStore keys;
    auto created = create_local_repository(world.context(), root, kPassphrase, keys);
    if (!created || !keys.holds(created->repo.config->encryption->repo_id)) return 1;
    auto view = repository_store(created->repo);
    if (!store::put_sealed_durable_object(view, "snapshots/first.json", bytes_of("restore point"))) return 2;
    return created->recovery_key.empty() ? 3 : 0;
  });
  ASSERT_EQ(child.wait(), 0);

  auto config = read_repo_config_file(world.context(), container / "config.json");
  ASSERT_TRUE(config) << config.error().to_string();
  EXPECT_EQ(config->version, 3u);
  EXPECT_FALSE(config->lineage_id);
  EXPECT_EQ(config->encryption->pack_format, 3u);
  EXPECT_EQ(test::read_file(container / "snapshots" / "first.json").substr(0, 4), "FWE1");

  auto key_file = crypto::read_local_key_file(container / "keys.json", platform::default_file_system());
  ASSERT_TRUE(key_file);
  auto master = crypto::unlock_key_file(*key_file, kPassphrase);
  ASSERT_TRUE(master);
  auto keys = std::make_shared<const crypto::RepositoryKeys>(
      crypto::derive_repository_subkeys(*master, config->encryption->repo_id));
  auto repo = open_local_repository_handle(world.context(), container, "PC", keys);
  ASSERT_TRUE(repo) << repo.error().to_string();
  auto plain = store::read_sealed_repository_object(repository_store(*repo), "snapshots/first.json", 2);
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_EQ(std::string(plain->begin(), plain->end()), "restore point");

  // A second creation is refused and changes no key.
  std::string keys_before = test::read_file(container / "keys.json");
  MemoryKeyStore store;
  auto again = create_local_repository(world.context(), root, kPassphrase, store);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is_user(ErrorKind::RepoExists));
  EXPECT_EQ(test::read_file(container / "keys.json"), keys_before);
}

TEST(LocalRepositorySetup, PinRefusesARepositoryWhoseConfigLostItsEncryption) {
  RepoWorld world("PC");
  fs::path root = world.folder("dest");
  MemoryKeyStore keys;
  auto created = create_local_repository(world.context(), root, kPassphrase, keys);
  ASSERT_TRUE(created) << created.error().to_string();
  destination::Destination dest{destination::LocalDestination{root.string(), std::nullopt}};
  ASSERT_TRUE(open_repository_at_destination(world.context(), dest));

  // Someone with write access to the storage drops the encryption block.
  fs::path config = created->repo.root / "config.json";
  RepoConfig stripped = *created->repo.config;
  stripped.encryption.reset();
  fs::remove(config);
  ASSERT_TRUE(write_repo_config_file(platform::default_file_system(), config, stripped));
  auto refused = open_repository_at_destination(world.context(), dest);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::EncryptionRemoved)) << refused.error().debug_string();
  EXPECT_FALSE(open_repository_at_root(world.context(), created->repo.root));
}

TEST(LocalRepositorySetup, ShortPassphraseLeavesOnlyTheFoldersAndSaysSo) {
  RepoWorld world("PC");
  fs::path root = world.folder("dest");
  MemoryKeyStore keys;
  ::testing::internal::CaptureStderr();
  auto refused = create_local_repository(world.context(), root, "11 letters!", keys);
  std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::InvalidRequest));
  fs::path container = root / "BrightKeeper" / "PC.bkeeper";
  EXPECT_TRUE(fs::is_directory(container / "packs"));
  EXPECT_FALSE(fs::exists(container / "keys.json") || fs::exists(container / "config.json"));
  EXPECT_EQ(said, "BrightKeeper preserved incomplete repository setup at " + container.string() +
                      " for safe inspection.\n");
  // The half-made container is left alone by the next setup.
  auto next = prepare_new_local_repository_folder(world.context(), root);
  EXPECT_EQ(error_of(next),
            "This destination contains an incomplete repository or another setup is initializing it. Refusing to "
            "overwrite any existing data or encryption keys.");
}

TEST(LocalRepositorySetup, PreparationRefusals) {
  RepoWorld world("PC");
  EXPECT_EQ(error_of(prepare_local_repository_folder(world.context(), "s3://bucket/x")),
            "\"s3://bucket/x\" is not a folder path. Choose a local folder, external drive, or network share location "
            "for this backup.");
  auto missing = prepare_local_repository_folder(world.context(), world.dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_user(ErrorKind::DestinationUnavailable));
  fs::path incomplete = world.folder("incomplete/snapshots").parent_path();
  EXPECT_EQ(error_of(prepare_local_repository_folder(world.context(), incomplete)),
            "This folder contains an incomplete BrightKeeper repository. Refusing to initialize or replace its keys; "
            "inspect or repair it first.");
  fs::path only_product = world.folder("product/BrightKeeper").parent_path();
  EXPECT_EQ(error_of(prepare_local_repository_folder(world.context(), only_product)), "prepared");
  fs::path direct = make_repository(world.folder("direct"), "Other");
  EXPECT_EQ(error_of(prepare_local_repository_folder(world.context(), direct)), "existing");
}

TEST(LocalRepositorySetup, ConfigWrittenMeanwhileIsNeverReplaced) {
  RepoWorld world("PC");
  fs::path root = world.folder("dest");
  auto prepared = prepare_new_local_repository_folder(world.context(), root);
  ASSERT_TRUE(prepared);
  auto& plan = std::get<PreparedLocalSetup>(*prepared);
  test::write_file(plan.folder() / "config.json", "theirs");
  ::testing::internal::CaptureStderr();
  auto made = initialize_plain_local_repository(plan);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().is_io_kind(IoKind::AlreadyExists));
  EXPECT_EQ(test::read_file(plan.folder() / "config.json"), "theirs");
  prepared = fail_other("dropped");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("preserved incomplete repository setup"), std::string::npos);
}

TEST(LocalRepositorySetup, TwoProcessesPreparingOneDestination) {
  RepoWorld world("PC");
  fs::path root = world.folder("shared");
  fs::path go = world.dir / "go";
  test::Signal prepared;
  test::Child child([&] {
    auto mine = prepare_new_local_repository_folder(world.context(), root);
    if (!mine || !std::holds_alternative<PreparedLocalSetup>(*mine)) return 1;
    prepared.notify();
    while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return initialize_plain_local_repository(std::get<PreparedLocalSetup>(*mine)) ? 0 : 2;
  });
  ASSERT_TRUE(prepared.wait(10000));
  EXPECT_EQ(error_of(prepare_new_local_repository_folder(world.context(), root)),
            "This destination contains an incomplete repository or another setup is initializing it. Refusing to "
            "overwrite any existing data or encryption keys.");
  test::write_file(go, "");
  ASSERT_EQ(child.wait(), 0);
  EXPECT_EQ(error_of(prepare_new_local_repository_folder(world.context(), root)), "existing");
}

}  // namespace
}  // namespace bk::repo

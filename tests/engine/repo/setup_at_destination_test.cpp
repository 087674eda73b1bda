#include <gtest/gtest.h>

#include "engine/record/record.hpp"
#include "engine/repo/config_access.hpp"
#include "engine/repo/destination_access.hpp"
#include "engine/repo/initialize.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/open.hpp"
#include "engine/repo/pins.hpp"
#include "engine/repo/plaintext_setup.hpp"
#include "repo_fixture.hpp"
#include "support/byte_text.hpp"

namespace bk::repo {
namespace {

using testing::make_repository;
using testing::MemoryKeyStore;
using testing::ProbeBackend;
using testing::RepoWorld;
namespace fs = std::filesystem;
using destination::Destination;

// Cloud storage kept in memory: one back end per repository folder.
class MemoryClouds final : public ProviderAccess {
 public:
  Result<std::shared_ptr<backend::StorageBackend>> open_backend(const Destination& d,
                                                                const std::string& folder) override {
    const auto& cloud = std::get<destination::CloudDestination>(d.value);
    std::string place = cloud.prefix.empty() ? "BrightKeeper/" + folder : cloud.prefix;
    auto& slot = backends[place];
    if (!slot) {
      slot = std::make_shared<ProbeBackend>();
      slot->create_only = create_only;
    }
    return std::shared_ptr<backend::StorageBackend>(slot);
  }
  std::string computer_folder(const Destination&) override { return remembered.value_or("PC"); }
  void remember_computer_folder(const Destination&, const std::string& folder) override { remembered = folder; }

  std::map<std::string, std::shared_ptr<ProbeBackend>> backends;
  std::optional<std::string> remembered;
  bool create_only = true;
};

Destination cloud(std::string prefix = "") {
  destination::CloudDestination c;
  c.provider = "s3";
  c.bucket = "bucket";
  c.prefix = std::move(prefix);
  return Destination{c};
}

using bk::test::bytes_of;

struct CloudWorld : RepoWorld {
  CloudWorld() : RepoWorld("PC") { options().provider_access = clouds; }
  std::shared_ptr<MemoryClouds> clouds = std::make_shared<MemoryClouds>();
};

TEST(PlaintextSetup, LocalFolderGetsAPlainRepositoryOnce) {
  RepoWorld world("PC");
  fs::path root = world.folder("dest");
  record_encryption_pin(world.context(), root / "BrightKeeper" / "PC", "0123456789abcdef0123456789abcdef");
  Destination dest{destination::LocalDestination{root.string(), std::nullopt}};
  auto made = create_plaintext_repository_at_destination(world.context(), dest);
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(made->root, root / "BrightKeeper" / "PC.bkeeper");
  EXPECT_FALSE(made->encrypted);
  EXPECT_FALSE(
      is_location_pinned(world.context(), root));  // the new plain repository replaces what the pins remembered
  auto again = create_plaintext_repository_at_destination(world.context(), dest);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is_user(ErrorKind::RepoExists));

  destination::NetworkShareDestination share;
  EXPECT_EQ(create_plaintext_repository_at_destination(world.context(), Destination{share}).error().to_string(),
            "Network share must be connected before repository setup.");
  EXPECT_EQ(
      create_plaintext_repository_at_destination(world.context(), Destination{destination::RemoteSshDestination{}})
          .error()
          .to_string(),
      "Plaintext setup here supports a local folder or connected network share.");
}

TEST(PlaintextSetup, CloudConfigIsWrittenCreateOnly) {
  CloudWorld world;
  auto made = create_plaintext_repository_at_destination(world.context(), cloud());
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(made->root, fs::path("cloud://bucket/BrightKeeper/PC"));
  EXPECT_EQ(made->config->version, 3u);
  EXPECT_EQ(made->config->lineage_id->size(), 32u);
  auto backend = world.clouds->backends["BrightKeeper/PC"];
  auto bytes = backend::read_whole(*backend->inner, "config.json");
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), repo_config_text(*made->config));
  auto second = create_plaintext_repository_at_destination(world.context(), cloud());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_user(ErrorKind::RepoExists));
  EXPECT_EQ(second.error().to_string(),
            "A BrightKeeper backup already exists at this destination. Connect it instead of creating a new one.");
  bytes = backend::read_whole(*backend->inner, "config.json");
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), repo_config_text(*made->config));
}

TEST(PlaintextSetup, UnfinishedEncryptedSetupIsLeftAlone) {
  CloudWorld world;
  auto backend = std::dynamic_pointer_cast<ProbeBackend>(*world.clouds->open_backend(cloud(), "PC"));
  ASSERT_TRUE(backend->inner->write("keys.json", bytes_of("{}")));
  auto refused = create_plaintext_repository_at_destination(world.context(), cloud());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::RepoExists));
  EXPECT_FALSE(backend::object_exists(*backend->inner, "config.json").value());
}

TEST(PlaintextSetup, StorageWithoutCreateOnlyWritesGetsANamedFolder) {
  CloudWorld world;
  world.clouds->create_only = false;
  auto refused = create_plaintext_repository_at_destination(world.context(), cloud("mine/"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::DestinationSetupUnsupported));
  EXPECT_EQ(refused.error().to_string(),
            "This storage needs a folder BrightKeeper names. Clear the folder field, then try again.");
  EXPECT_FALSE(backend::object_exists(*world.clouds->backends["mine/"]->inner, "config.json").value());

  auto made = create_plaintext_repository_at_destination(world.context(), cloud());
  ASSERT_TRUE(made) << made.error().to_string();
  ASSERT_TRUE(world.clouds->remembered);
  const std::string& named = *world.clouds->remembered;
  EXPECT_TRUE(named.starts_with("BrightKeeper-repo-"));
  EXPECT_EQ(named.size(), 82u);
  EXPECT_EQ(made->root, fs::path("cloud://bucket/BrightKeeper/" + named));
  auto reopened = open_cloud_destination_repository(world.context(), cloud());
  ASSERT_TRUE(reopened) << reopened.error().to_string();
  EXPECT_EQ(reopened->config, made->config);
}

TEST(PlaintextSetup, IncompleteEncryptedSetupSentence) {
  EngineError e = incomplete_encrypted_setup_error(IncompleteSetupStep::Invalid, EngineError::other("bad"));
  EXPECT_TRUE(e.is_user(ErrorKind::DestinationSetupIncomplete));
  EXPECT_TRUE(e.to_string().ends_with("Cause: fresh config was invalid: bad"));
}

TEST(InitializeRepository, FolderKindsAndRefusals) {
  RepoWorld world("PC");
  MemoryKeyStore keys;
  destination::DiskImageDestination image;
  image.mount_path = " ";
  EXPECT_EQ(initialize_repository_at_destination(world.context(), Destination{image}, "long enough passphrase",
                                                 std::nullopt, keys)
                .error()
                .to_string(),
            "Disk image must be mounted before encrypted setup.");
  EXPECT_EQ(initialize_repository_at_destination(world.context(), Destination{destination::NetworkShareDestination{}},
                                                 "long enough passphrase", std::nullopt, keys)
                .error()
                .to_string(),
            "Network share must be connected before encrypted setup.");
  EXPECT_TRUE(
      initialize_repository_at_destination(world.context(), cloud(), "long enough passphrase", std::nullopt, keys)
          .error()
          .is_user(ErrorKind::UnsupportedDestination));
  fs::path root = world.folder("usb");
  auto made = initialize_repository_at_destination(world.context(),
                                                   Destination{destination::LocalDestination{root.string(), {}}},
                                                   "long enough passphrase", std::nullopt, keys);
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_TRUE(made->repo.encrypted);
  EXPECT_TRUE(keys.holds(made->repo.config->encryption->repo_id));
  EXPECT_TRUE(is_location_pinned(world.context(), root));
}

}  // namespace
}  // namespace bk::repo

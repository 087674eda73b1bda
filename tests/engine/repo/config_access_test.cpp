#include "engine/repo/config_access.hpp"

#include <gtest/gtest.h>

#include "engine/record/record.hpp"
#include "engine/repo/open.hpp"
#include "repo_fixture.hpp"

namespace bk::repo {
namespace {

using testing::make_repository;
using testing::ProbeBackend;
using testing::RepoWorld;
using testing::sample_config;
namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

RepoConfig format2(const std::string& machine) {
  RepoConfig c = sample_config(machine);
  c.version = 2;
  return c;
}

// A provider repository with `config` stored in its back end.
Repo provider_repo(RepoWorld& world, const std::shared_ptr<ProbeBackend>& backend, const RepoConfig& config) {
  EXPECT_TRUE(backend->inner->write("config.json", bytes_of(repo_config_text(config))));
  auto repo =
      open_provider_repository(world.context(), backend, config.machine_name, "memory://bucket/BrightKeeper/PC");
  EXPECT_TRUE(repo) << repo.error().to_string();
  return *repo;
}

TEST(RepositoryConfigAccess, UpgradeUnderALiveLeaseIsConfirmedByAFreshRead) {
  RepoWorld world("PC");
  auto backend = std::make_shared<ProbeBackend>();
  Repo repo = provider_repo(world, backend, format2("PC"));
  std::uint64_t lease = register_live_lease(repository_store(repo));
  ASSERT_TRUE(reread_config_checked(repo));  // caches format 2 under the lease

  ::testing::internal::CaptureStderr();
  auto upgraded = upgrade_repository_format(repo);
  ASSERT_TRUE(upgraded) << upgraded.error().to_string();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[brightkeeper] updated a backup location from format v2 to v3\n");
  auto stored = backend::read_whole(*backend->inner, "config.json");
  RepoConfig expected = format2("PC");
  expected.version = 3;
  EXPECT_EQ(std::string(stored->begin(), stored->end()), repo_config_text(expected));
  auto checked = reread_config_checked(repo);
  ASSERT_TRUE(checked) << checked.error().to_string();
  EXPECT_EQ(checked->version, 3u);
  EXPECT_TRUE(upgrade_repository_format(repo));  // nothing more to do
  end_live_lease(repository_store(repo), lease);
}

TEST(RepositoryConfigAccess, UpgradeReadBackThatDiffersIsReportedTruthfully) {
  RepoWorld world("PC");
  auto backend = std::make_shared<ProbeBackend>();
  Repo repo = provider_repo(world, backend, format2("PC"));
  backend->on_write = [](const std::string&, backend::ByteView) {
    std::string other = repo_config_text(sample_config("Intruder"));
    return backend::Bytes(other.begin(), other.end());
  };
  auto failed = upgrade_repository_format(repo);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(),
            "The backup location's settings changed while its format was being updated. BrightKeeper wrote the "
            "updated settings, but they did not read back as written; close and reopen the backup location, then try "
            "again.");
}

TEST(RepositoryConfigAccess, ProviderReadsAreCachedOnlyUnderALease) {
  RepoWorld world("PC");
  auto backend = std::make_shared<ProbeBackend>();
  Repo repo = provider_repo(world, backend, sample_config("PC"));
  int before = backend->reads;
  ASSERT_TRUE(read_repo_config(repo));
  ASSERT_TRUE(read_repo_config(repo));
  EXPECT_EQ(backend->reads, before + 2);

  std::uint64_t lease = register_live_lease(repository_store(repo));
  ASSERT_TRUE(read_repo_config(repo));
  ASSERT_TRUE(read_repo_config(repo));
  EXPECT_EQ(backend->reads, before + 3);
  end_live_lease(repository_store(repo), lease);
  ASSERT_TRUE(read_repo_config(repo));
  EXPECT_EQ(backend->reads, before + 4);
}

TEST(RepositoryConfigAccess, SizeLimitOfAProviderConfig) {
  RepoWorld world("PC");
  auto backend = std::make_shared<ProbeBackend>();
  Repo repo = provider_repo(world, backend, sample_config("PC"));
  std::string text = repo_config_text(sample_config("PC"));
  std::string exact = text + std::string(65536 - text.size(), ' ');
  ASSERT_TRUE(backend->inner->write("config.json", bytes_of(exact)));
  EXPECT_TRUE(read_repo_config(repo));
  ASSERT_TRUE(backend->inner->write("config.json", bytes_of(exact + " ")));
  auto refused = read_repo_config(repo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "backend object config.json exceeds the 65536-byte read limit");
}

TEST(RepositoryConfigAccess, IdentityChecksAfterOpen) {
  RepoWorld world("PC");
  fs::path root = world.folder("r");
  RepoConfig v3 = sample_config("PC");
  make_repository(root, "PC");
  Repo repo = *open_repository_at_root(world.context(), root);
  EXPECT_TRUE(reread_config_checked(repo));
  // Captured 3, found 2: refused; captured 2, found 3: the upgrade, accepted.
  fs::remove(root / "config.json");
  ASSERT_TRUE(write_repo_config_file(platform::default_file_system(), root / "config.json", format2("PC")));
  EXPECT_EQ(reread_config_checked(repo).error().to_string(), kIdentityChanged);
  Repo old = *open_repository_at_root(world.context(), root);
  fs::remove(root / "config.json");
  ASSERT_TRUE(write_repo_config_file(platform::default_file_system(), root / "config.json", v3));
  EXPECT_TRUE(reread_config_checked(old));
  RepoConfig renamed = v3;
  renamed.machine_name = "Other";
  fs::remove(root / "config.json");
  ASSERT_TRUE(write_repo_config_file(platform::default_file_system(), root / "config.json", renamed));
  EXPECT_FALSE(reread_config_checked(old));
}

// A local repository's config.json is re-read through the folder the
// repository is bound to: a folder put in its place while it is in use is
// refused, even one holding the very same document.
TEST(RepositoryConfigAccess, ReReadsRefuseAFolderSwappedInWhileInUse) {
  RepoWorld world("PC");
  fs::path root = world.folder("r");
  make_repository(root, "PC");
  Repo repo = *open_repository_at_root(world.context(), root);
  store::RepoStore in_use = repository_store(repo);
  ASSERT_TRUE(reread_config_checked(repo));
  fs::rename(root, world.folder("moved") / "r");
  make_repository(root, "PC");
  auto refused = read_repo_config(repo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Repository root " + fs::canonical(root).string() +
                " was replaced by a different directory or mounted filesystem. Refusing access through the stale "
                "backend handle.");
}

TEST(RepositoryConfigAccess, LineageIdentityIsWrittenOnce) {
  RepoWorld world("PC");
  fs::path root = world.folder("plain");
  RepoConfig legacy = sample_config("PC");
  legacy.lineage_id.reset();
  legacy.legacy_repo_ids = {"PC::/old"};
  fs::create_directories(root);
  ASSERT_TRUE(write_repo_config_file(platform::default_file_system(), root / "config.json", legacy));
  Repo repo = *open_repository_at_root(world.context(), root);
  auto id = ensure_repository_lineage_id(repo, "PC::/old");
  ASSERT_TRUE(id) << id.error().to_string();
  EXPECT_EQ(id->size(), 32u);
  auto stored = read_repo_config_file(world.context(), root / "config.json");
  EXPECT_EQ(stored->lineage_id, *id);
  EXPECT_EQ(stored->legacy_repo_ids, std::vector<std::string>{"PC::/old"});
  EXPECT_EQ(ensure_repository_lineage_id(repo, "PC::/other"), *id);

  fs::path enc = make_repository(world.folder("enc"), "PC", "0123456789abcdef0123456789abcdef");
  std::string before = test::read_file(enc / "config.json");
  Repo encrypted = *open_repository_at_root(world.context(), enc);
  EXPECT_EQ(ensure_repository_lineage_id(encrypted, "PC::/x"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(test::read_file(enc / "config.json"), before);
}

TEST(RepositoryConfigAccess, WrittenFormAndLocalUpgrade) {
  RepoWorld world("PC");
  RepoConfig minimal = sample_config("PC");
  minimal.lineage_id.reset();
  EXPECT_EQ(repo_config_pretty_json(minimal),
            "{\n  \"version\": 3,\n  \"machine_name\": \"PC\",\n  \"hash_algo\": \"blake3\",\n  \"created\": "
            "\"2025-03-01T10:20:30+00:00\",\n  \"compression\": {\n    \"algorithm\": \"zstd\",\n    \"level\": "
            "\"standard\"\n  }\n}");
  RepoConfig enc = sample_config("PC", "0123456789abcdef0123456789abcdef");
  enc.encryption->pack_format = 2;
  EXPECT_NE(repo_config_pretty_json(enc).find("\"format\": 1,\n    \"repo_id\": \"0123456789abcdef0123456789abcdef\","
                                              "\n    \"pack_format\": 2\n"),
            std::string::npos);

  fs::path root = world.folder("v2");
  fs::create_directories(root);
  ASSERT_TRUE(write_repo_config_file(platform::default_file_system(), root / "config.json", format2("PC")));
  Repo repo = *open_repository_at_root(world.context(), root);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(upgrade_repository_format(repo));
  ::testing::internal::GetCapturedStderr();
  RepoConfig expected = format2("PC");
  expected.version = 3;
  EXPECT_EQ(test::read_file(root / "config.json"), repo_config_text(expected));
  EXPECT_TRUE(reread_config_checked(repo));

  EXPECT_EQ(read_live_encryption_config_at(platform::default_file_system(), world.folder("empty")), std::nullopt);
  EXPECT_EQ(read_live_encryption_config_at(platform::default_file_system(), root), expected);
  EXPECT_EQ(read_live_migration_config({'{'}), std::nullopt);
}

}  // namespace
}  // namespace bk::repo

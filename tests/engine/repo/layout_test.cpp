#include "engine/repo/layout.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/repo/drive_identity.hpp"
#include "engine/repo/repo.hpp"
#include "engine/repo/repo_services.hpp"
#include "repo_fixture.hpp"

namespace bk::repo {
namespace {

namespace fs = std::filesystem;

TEST(RepositoryLayout, SiblingsSkeletonAndKeys) {
  EXPECT_EQ(sibling_path("/d/BrightKeeper/PC", ".migrating"), fs::path("/d/BrightKeeper/PC.migrating"));
  EXPECT_EQ(sibling_path("/d/PC/", ".v2-broken"), fs::path("/d/PC.v2-broken"));
  EXPECT_EQ(sibling_path("/", ".x").error().to_string(), "repo root has no parent: /");
  EXPECT_EQ(sibling_path("PC", ".x").error().to_string(), "repo root has no parent: PC");
  EXPECT_EQ(sibling_path("/d/..", ".x").error().to_string(), "repo root has no name: /d/..");
  EXPECT_EQ(local_destination_key("/mnt/usb//"), "local:/mnt/usb");
  EXPECT_EQ(new_random_id_hex()->size(), 32u);

  test::TempDir dir;
  ASSERT_TRUE(create_repository_skeleton(platform::default_file_system(), dir.path()));
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir.path())) top.insert(e.path().filename().string());
  EXPECT_EQ(top.size(), 13u);
  EXPECT_TRUE(fs::is_directory(dir / "parity" / "packs"));
  test::write_file(dir / "blocker", "");
  EXPECT_FALSE(create_repository_skeleton(platform::default_file_system(), dir / "blocker"));
}

TEST(RepositoryLayout, LocalBackEndLivesWhileAStoreViewDoes) {
  auto context = bk::test::make_test_context();
  test::TempDir dir;
  testing::make_repository(dir.path(), "PC");
  Repo repo = make_repo(*context, dir.path(), "PC", testing::sample_config("PC"));
  {
    store::RepoStore a = repository_store(repo), b = repository_store(repo);
    EXPECT_EQ(a.storage_identity(), b.storage_identity());
    EXPECT_FALSE(repo.local_backend_cache->entry->second.expired());
  }
  EXPECT_TRUE(repo.local_backend_cache->entry->second.expired());
  store::RepoStore c = repository_store(repo);
  EXPECT_TRUE(c.storage_identity());
}

// An unlock installs the keys while other threads make store views of the same
// handle: each view has no keys or exactly the installed ones (and the thread
// checker sees no race).
TEST(RepositoryLayout, KeysInstalledWhileOtherThreadsMakeStoreViews) {
  auto context = bk::test::make_test_context();
  test::TempDir dir;
  testing::make_repository(dir.path(), "PC", "0123456789abcdef0123456789abcdef");
  Repo repo = make_repo(*context, dir.path(), "PC", testing::sample_config("PC", "0123456789abcdef0123456789abcdef"));
  auto keys = std::make_shared<const crypto::RepositoryKeys>(
      crypto::derive_repository_subkeys(crypto::Key32(), "0123456789abcdef0123456789abcdef"));
  std::atomic<bool> installed{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      for (bool done = false; !done;) {
        done = installed.load();
        store::RepoStore view = repository_store(repo);
        if (view.keys && view.keys != keys) ++wrong;
        if (done && view.keys != keys) ++wrong;
      }
    });
  replace_keys(repo, keys);
  installed = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(repository_store(repo).writer_pack_format, 3u);
}

TEST(RepositoryLayout, SystemVolumesNameEveryExistingFolder) {
  auto context = bk::test::make_test_context();
  auto identity = identify_destination_volume(*context, fs::temp_directory_path());
  ASSERT_TRUE(identity) << identity.error().to_string();
  EXPECT_FALSE(identity->empty());
  if (is_stable_volume_identity(*identity)) {
    EXPECT_TRUE(context->repo_services().volumes->mount_point_of(*identity).has_value());
  }
}

}  // namespace
}  // namespace bk::repo

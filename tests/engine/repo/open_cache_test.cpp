#include "engine/repo/open_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/repo/open.hpp"
#include "repo_fixture.hpp"

namespace bk::repo {
namespace {

using testing::make_repository;
using testing::RepoWorld;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using destination::Destination;

// A world with a hand-moved clock and an opener that counts its opens.
struct CacheWorld : RepoWorld {
  CacheWorld() : RepoWorld("PC") {
    options().open_cache_clock = [this] { return Clock::time_point(std::chrono::milliseconds(millis.load())); };
    options().open_cache_opener = [this](const Destination& d) {
      ++opens;
      std::this_thread::sleep_for(std::chrono::milliseconds(opener_delay_ms));
      return open_repository_at_destination(context(), d);
    };
    context();  // made before any thread asks for it
  }
  void advance(std::int64_t ms) { millis += ms; }

  std::atomic<std::int64_t> millis{1'000'000};
  std::atomic<int> opens{0};
  int opener_delay_ms = 0;
};

Destination local(const fs::path& path, std::optional<std::string> volume = std::nullopt) {
  return Destination{destination::LocalDestination{path.string(), std::move(volume)}};
}

TEST(OpenRepositoryCache, ConcurrentRequestsOpenOnce) {
  CacheWorld world;
  fs::path root = world.folder("dest");
  make_repository(root / "BrightKeeper" / "PC.bkeeper", "PC");
  world.opener_delay_ms = 100;
  std::vector<SharedRepo> got(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      auto r = open_repository_cached(world.context(), local(root));
      if (r && *r) got[i] = **r;
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(got[0] && got[1]);
  EXPECT_EQ(got[0].get(), got[1].get());
  EXPECT_EQ(world.opens.load(), 1);
}

TEST(OpenRepositoryCache, OpenRepositoryIsReusedForFourSeconds) {
  CacheWorld world;
  fs::path root = world.folder("dest");
  make_repository(root / "BrightKeeper" / "PC.bkeeper", "PC");
  SharedRepo first = open_repository_cached(world.context(), local(root))->value();
  world.advance(3900);
  EXPECT_EQ(open_repository_cached(world.context(), local(root))->value().get(), first.get());
  EXPECT_EQ(world.opens.load(), 1);
  world.advance(100);
  SharedRepo second = open_repository_cached(world.context(), local(root))->value();
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(world.opens.load(), 2);
}

TEST(OpenRepositoryCache, NoRepositoryMeansNothingAndNothingIsCreated) {
  CacheWorld world;
  fs::path root = world.folder("empty");
  auto none = open_repository_cached(world.context(), local(root));
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(fs::exists(root / "BrightKeeper" / "PC.bkeeper"));
  EXPECT_EQ(world.opens.load(), 0);
  auto gone = open_repository_cached(world.context(), local(world.dir / "unplugged"));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is_user(ErrorKind::DestinationUnavailable));
}

TEST(OpenRepositoryCache, MovedDriveIsFollowedAndRememberedForThirtySeconds) {
  CacheWorld world;
  world.volumes->mount("volume-uuid:usb", world.folder("media/USB"));
  fs::path old_root = world.folder("media/USB/Backups");
  make_repository(old_root / "BrightKeeper" / "PC.bkeeper", "PC");
  Destination dest = local(old_root, "volume-uuid:usb");

  // The drive comes back under another mount folder.
  fs::rename(world.dir / "media" / "USB", world.dir / "USB1");
  world.volumes->mount("volume-uuid:usb", world.dir / "USB1");
  auto repo = open_repository_cached(world.context(), dest);
  ASSERT_TRUE(repo) << repo.error().to_string();
  ASSERT_TRUE(repo->has_value());
  EXPECT_EQ((**repo)->root, world.dir / "USB1" / "Backups" / "BrightKeeper" / "PC.bkeeper");

  // An unrelated folder appears at the old path. Within 30 seconds the
  // relocated destination is used without resolving it again; afterwards the
  // old path is looked at again and holds no backup.
  fs::create_directories(old_root);
  world.advance(29'000);
  auto reused = open_repository_cached(world.context(), dest);
  ASSERT_TRUE(reused) << reused.error().to_string();
  EXPECT_EQ((**reused)->root, (**repo)->root);
  world.advance(1'000);
  auto resolved_again = open_repository_cached(world.context(), dest);
  ASSERT_TRUE(resolved_again) << resolved_again.error().to_string();
  EXPECT_FALSE(resolved_again->has_value());
}

TEST(OpenRepositoryCache, SwappedDriveFailsEvenWhileCached) {
  CacheWorld world;
  world.volumes->mount("volume-uuid:A", world.folder("mnt"));
  fs::path root = world.folder("mnt/Backups");
  make_repository(root / "BrightKeeper" / "PC.bkeeper", "PC");
  Destination dest = local(root, "volume-uuid:A");
  ASSERT_TRUE(open_repository_shared(world.context(), dest));
  world.volumes->mount("volume-uuid:B", world.dir / "mnt");
  world.volumes->unmount("volume-uuid:A");
  world.advance(1000);
  auto swapped = open_repository_shared(world.context(), dest);
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().is_user(ErrorKind::WrongDrive));
  EXPECT_EQ(world.opens.load(), 1);
}

TEST(OpenRepositoryCache, EncryptedRepositoryNeedsItsSavedKey) {
  RepoWorld world("PC");
  fs::path root = world.folder("enc");
  make_repository(root, "PC", "0123456789abcdef0123456789abcdef");
  testing::MemoryKeyStore keys;
  auto locked = open_repository_for_destination(world.context(), local(root), keys);
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error().is_user(ErrorKind::Locked));
  ASSERT_TRUE(keys.save("0123456789abcdef0123456789abcdef", crypto::Key32()));
  auto unlocked = open_repository_for_destination(world.context(), local(root), keys);
  ASSERT_TRUE(unlocked);
  ASSERT_TRUE(unlocked->keys);
  EXPECT_EQ(repository_store(*unlocked).writer_pack_format, 3u);
}

}  // namespace
}  // namespace bk::repo

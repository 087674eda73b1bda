#include "engine/repo_lock/lease_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lock_test_support.hpp"

namespace bk::repo_lock::test {
namespace {

using namespace std::chrono;

TEST(LeaseHeartbeats, ConsecutiveNumbersAndExactTokens) {
  auto context = bk::test::make_test_context();
  EXPECT_FALSE(is_lease_token_renewed(*context, "owner-a"));
  std::uint64_t a = register_lease_heartbeat(*context, {std::nullopt, "locks/writer.lock", "owner-a"});
  std::uint64_t b = register_lease_heartbeat(*context, {std::nullopt, "locks/shared-b.lock", "owner-b"});
  EXPECT_EQ(b, a + 1);
  EXPECT_TRUE(is_lease_token_renewed(*context, "owner-a"));
  EXPECT_FALSE(is_lease_token_renewed(*context, "owner-"));
  unregister_lease_heartbeat(*context, a);
  EXPECT_FALSE(is_lease_token_renewed(*context, "owner-a"));
  EXPECT_TRUE(lease_owner_active(*context, "owner-b"));
  unregister_lease_heartbeat(*context, b);
}

// Remote releases that never finish, so that they stay queued.
RemoteLockRelease stuck_release(std::string owner) {
  return {std::move(owner), "locks/writer.lock", [] { return ReleaseAttempt::Again; }};
}

class PendingReleases : public LockTest {
 protected:
  void TearDown() override {
    for (const auto& job : pending_releases_snapshot(context())) {
      if (const auto* remote = std::get_if<RemoteLockRelease>(&job)) forget_pending_release(context(), remote->owner);
    }
    LockTest::TearDown();
  }
};

TEST_F(PendingReleases, OneCleanupThreadAndForgettingOnlyRemoteJobsOfAnOwner) {
  // Real time: the cleanup thread waits 5 s before its first pass.
  use_real_clock();
  std::uint64_t started = cleanup_threads_started(context());
  queue_lock_releases(context(), {stuck_release("gone-owner")});
  queue_lock_releases(context(),
                      {stuck_release("gone-owner"), LocalLockRelease{locks() / "shared-q-9.lock", std::nullopt}});
  // At most one thread: none when an earlier one still runs.
  EXPECT_LE(cleanup_threads_started(context()), started + 1);
  EXPECT_TRUE(has_pending_release(context(), "gone-owner"));
  forget_pending_release(context(), "gone-owner");
  EXPECT_FALSE(has_pending_release(context(), "gone-owner"));
  // Only the local release is left of this test's jobs.
  int mine = 0;
  for (const auto& job : pending_releases_snapshot(context())) {
    if (const auto* local = std::get_if<LocalLockRelease>(&job)) mine += local->marker == locks() / "shared-q-9.lock";
  }
  EXPECT_EQ(mine, 1);
  // Its marker is gone while its folder is there: the next retry drops it.
  fs::create_directories(locks());
  retry_pending_lock_releases(context(), locks());
  for (const auto& job : pending_releases_snapshot(context()))
    EXPECT_FALSE(std::holds_alternative<LocalLockRelease>(job));
}

// A repository moved: only markers named after their owner token follow it;
// a fixed name at the new place belongs to whoever holds that lock there now.
TEST_F(PendingReleases, RebasingRetargetsOnlyTokenNamedMarkersThatExistAtTheNewPlace) {
  use_real_clock();
  fs::path old_locks = root() / "old" / "locks";
  fs::path new_locks = root() / "new" / "locks";
  fs::create_directories(new_locks / "writer.claim");
  bk::test::write_file(new_locks / "shared-t-1.lock", "{}");
  bk::test::write_file(new_locks / "writer.claim" / "owner-t-2.lock", "{}");
  bk::test::write_file(new_locks / "writer.lock", "{\"someone\":\"else\"}");
  bk::test::write_file(new_locks / "exclusive.lock", "{\"someone\":\"else\"}");
  fs::path already = new_locks / "shared-t-4.lock";
  bk::test::write_file(already, "{}");

  queue_lock_releases(context(),
                      {
                          LocalLockRelease{already, std::nullopt},
                          LocalLockRelease{old_locks / "shared-t-1.lock", std::nullopt},
                          LocalLockRelease{old_locks / "writer.claim" / "owner-t-2.lock", old_locks / "writer.claim"},
                          LocalLockRelease{old_locks / "shared-t-3.lock", std::nullopt},
                          LocalLockRelease{old_locks / "writer.lock", std::nullopt},
                          LocalLockRelease{old_locks / "exclusive.lock", std::nullopt},
                      });
  rebase_pending_releases(context(), new_locks);

  std::vector<std::pair<fs::path, std::optional<fs::path>>> jobs;
  for (const auto& job : pending_releases_snapshot(context())) {
    if (const auto* local = std::get_if<LocalLockRelease>(&job)) jobs.emplace_back(local->marker, local->claim);
  }
  std::vector<std::pair<fs::path, std::optional<fs::path>>> expected{
      {old_locks / "shared-t-3.lock", std::nullopt},
      {old_locks / "writer.lock", std::nullopt},
      {old_locks / "exclusive.lock", std::nullopt},
      {already, std::nullopt},
      {new_locks / "shared-t-1.lock", std::nullopt},
      {new_locks / "writer.claim" / "owner-t-2.lock", new_locks / "writer.claim"},
  };
  EXPECT_EQ(jobs, expected);

  // The retried releases remove the moved markers and leave the fixed names alone.
  retry_pending_lock_releases(context(), new_locks);
  EXPECT_EQ(names_in(new_locks), (std::vector<std::string>{"exclusive.lock", "writer.lock"}));
  fs::create_directories(old_locks);
  retry_pending_lock_releases(context(), old_locks);
  for (const auto& job : pending_releases_snapshot(context()))
    EXPECT_FALSE(std::holds_alternative<LocalLockRelease>(job));
}

TEST(TokenNames, OnlyNamesBuiltFromATokenCount) {
  for (std::string_view name : {"shared-PC-1-2-3.lock", "owner-PC-1-2-3.lock"}) EXPECT_TRUE(is_token_named_marker(name));
  for (std::string_view name : {"writer.lock", "exclusive.lock", "shared-.lock", "owner-x.claim", "automatic-ab.lock"}) {
    EXPECT_FALSE(is_token_named_marker(name)) << name;
  }
}

}  // namespace
}  // namespace bk::repo_lock::test

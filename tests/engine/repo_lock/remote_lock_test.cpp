#include "engine/repo_lock/remote_lock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine/repo_lock/holder_text.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/remote_markers.hpp"
#include "lock_backend.hpp"
#include "lock_test_support.hpp"
#include "support/child_process.hpp"

namespace bk::repo_lock::test {
namespace {

using namespace std::chrono;

class RemoteLock : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    name_this_computer("THIS-PC");
    backend_ = std::make_shared<LockBackend>();
    store_ = store::RepoStore(context(), backend_);
  }
  Result<RepoLockGuard> take(LockMode mode, std::string_view op = "backup") {
    return acquire_remote_repository_lock(store_, mode, op);
  }
  // A lease of a live task on another computer, last renewed `age` ago.
  LeaseInfo foreign_lease(std::string mode, seconds age) {
    LeaseInfo lease = new_lease_info(context(), mode, "cleanup");
    lease.machine_id = "elsewhere";
    lease.host = "FAR-PC";
    lease.acquired_epoch = unix_seconds(clock_->wall_now() - age);
    return lease;
  }
  // A lease of a process of this computer that has exited.
  LeaseInfo exited_lease(std::string mode) {
    bk::test::Child child([] { return 0; });
    child.wait();
    LeaseInfo lease = new_lease_info(context(), mode, "backup");
    lease.pid = static_cast<std::uint32_t>(child.pid());
    lease.process_start.reset();
    return lease;
  }
  void TearDown() override {
    // Releases retried in the background may still reach this store later.
    backend_->set_before_swap(nullptr);
    LockTest::TearDown();
  }
  std::optional<LeaseInfo> marker(const std::string& key) {
    auto text = backend_->text(key);
    if (!text) return std::nullopt;
    return *parse_lease_info(*text);
  }

  std::shared_ptr<LockBackend> backend_;
  store::RepoStore store_;
};

TEST_F(RemoteLock, ModesShareAndExcludeAsTheyShould) {
  auto writer = take(LockMode::Writer);
  ASSERT_TRUE(writer) << writer.error().to_string();
  auto reader = take(LockMode::Shared, "repository verification");
  ASSERT_TRUE(reader) << reader.error().to_string();

  auto second = take(LockMode::Writer, "image consolidation");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_user(ErrorKind::Conflict));
  EXPECT_EQ(second.error().text(),
            "Another BrightKeeper task (backup on THIS-PC) is using this backup location. It was active in the last 2 "
            "minutes. Try again when it finishes.");
  EXPECT_FALSE(take(LockMode::Exclusive, "cleanup"));

  std::string shared_key = *dynamic_cast<const RemoteLease*>(reader->lease())->key();
  reader->release();
  EXPECT_FALSE(backend_->text(shared_key));
  writer->release();
  auto tombstone = marker(std::string(kWriterMarkerKey));
  ASSERT_TRUE(tombstone);
  EXPECT_TRUE(tombstone->released);
  EXPECT_EQ(tombstone->acquired_epoch, 0u);

  auto exclusive = take(LockMode::Exclusive, "cleanup");
  ASSERT_TRUE(exclusive) << exclusive.error().to_string();
  EXPECT_FALSE(take(LockMode::Shared));
}

TEST_F(RemoteLock, MarkersOfExitedProcessesAreTakenOverAndStaleSharedOnesDeleted) {
  backend_->store(std::string(kWriterMarkerKey), serialize_lease_info(exited_lease("writer")));
  std::string shared_key = shared_marker_key("THIS-PC-1-2-3");
  LeaseInfo shared = exited_lease("shared");
  shared.owner = "THIS-PC-1-2-3";
  backend_->store(shared_key, serialize_lease_info(shared));

  auto exclusive = take(LockMode::Exclusive, "cleanup");
  ASSERT_TRUE(exclusive) << exclusive.error().to_string();
  EXPECT_FALSE(backend_->text(shared_key));
  EXPECT_TRUE(marker(std::string(kWriterMarkerKey))->released);
  exclusive->release();

  backend_->store(std::string(kWriterMarkerKey), serialize_lease_info(exited_lease("writer")));
  auto writer = take(LockMode::Writer);
  ASSERT_TRUE(writer) << writer.error().to_string();
  EXPECT_EQ(marker(std::string(kWriterMarkerKey))->owner,
            dynamic_cast<const RemoteLease*>(writer->lease())->owner());
}

TEST_F(RemoteLock, AForeignHolderBlocksWhateverItsAgeAndInvalidMarkersAreLeftAlone) {
  backend_->store(std::string(kWriterMarkerKey), serialize_lease_info(foreign_lease("writer", hours(72))));
  auto refused = take(LockMode::Writer);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::LeftoverLock));
  EXPECT_TRUE(refused.error().text().starts_with(
      "Another BrightKeeper task (cleanup on FAR-PC) is using this backup location. It was last active about 72 hours "
      "ago."))
      << refused.error().text();
  EXPECT_TRUE(take(LockMode::Shared));

  backend_->store(std::string(kWriterMarkerKey), "{not json");
  for (LockMode mode : {LockMode::Writer, LockMode::Exclusive}) {
    auto r = take(mode);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("BrightKeeper could not validate remote lock marker locks/writer.lock: "))
        << r.error().text();
    EXPECT_TRUE(r.error().text().ends_with(". Refusing to access the repository concurrently."));
  }
  EXPECT_EQ(backend_->text(std::string(kWriterMarkerKey)), "{not json");
}

TEST_F(RemoteLock, StorageWithoutConditionalWritesIsNeverLockedByReadThenWrite) {
  backend_->conditional_writes = false;
  auto writer = take(LockMode::Writer);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().text(), kUnsafeRemoteCoordination);
  EXPECT_EQ(kUnsafeRemoteCoordination.size(), 218u);
  auto reader = take(LockMode::Shared);
  ASSERT_TRUE(reader);
  EXPECT_EQ(*store::list_repository_keys(store_, "locks/"), std::vector<std::string>{});

  // Taking over a released marker needs compare-and-replace.
  backend_->conditional_writes.reset();
  backend_->no_compare_and_swap = true;
  LeaseInfo released = exited_lease("writer");
  released.released = true;
  backend_->store(std::string(kWriterMarkerKey), serialize_lease_info(released));
  auto claim = claim_remote_lock_marker(store_, kWriterMarkerKey, new_lease_info(context(), "writer", "backup"));
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().text(), kUnsafeRemoteCoordination);
}

TEST_F(RemoteLock, ATakeOverThatLosesTheRaceNamesTheNewHolder) {
  backend_->store(std::string(kWriterMarkerKey), serialize_lease_info(exited_lease("writer")));
  LeaseInfo third = foreign_lease("writer", seconds(10));
  backend_->set_before_swap([&](const std::string& key) {
    if (key == kWriterMarkerKey && !backend_->text(key)->contains("FAR-PC")) {
      backend_->store(key, serialize_lease_info(third));
    }
  });
  auto r = claim_remote_lock_marker(store_, kWriterMarkerKey, new_lease_info(context(), "writer", "backup"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("Another BrightKeeper task (cleanup on FAR-PC)")) << r.error().text();

  // A stale marker replaced by another stale one in between: the holder is unknown.
  backend_->store(std::string(kExclusiveMarkerKey), serialize_lease_info(exited_lease("exclusive")));
  LeaseInfo also_gone = exited_lease("exclusive");
  backend_->set_before_swap([&](const std::string& key) {
    if (key == kExclusiveMarkerKey) backend_->store(key, serialize_lease_info(also_gone));
  });
  auto shared = take(LockMode::Shared);
  ASSERT_FALSE(shared);
  EXPECT_TRUE(shared.error().text().starts_with("Another BrightKeeper task (backup on unknown)")) << shared.error().text();
}

TEST_F(RemoteLock, AnExclusiveLeaseWrittenBeforeTheWritersRecheckWins) {
  bool injected = false;
  backend_->set_before_swap([&](const std::string& key) {
    if (key == kWriterMarkerKey && !injected) {
      injected = true;
      backend_->store(std::string(kExclusiveMarkerKey), serialize_lease_info(foreign_lease("exclusive", seconds(5))));
    }
  });
  auto writer = take(LockMode::Writer);
  ASSERT_FALSE(writer);
  EXPECT_TRUE(writer.error().text().starts_with("Another BrightKeeper task (cleanup on FAR-PC)"));
  EXPECT_TRUE(marker(std::string(kWriterMarkerKey))->released);
}

TEST_F(RemoteLock, TwoThreadsNeverBothHoldTheExclusiveLease) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> granted{0};
    std::vector<RepoLockGuard> guards(2);
    std::thread a([&] {
      if (auto g = take(LockMode::Exclusive)) {
        ++granted;
        guards[0] = std::move(*g);
      }
    });
    std::thread b([&] {
      if (auto g = take(LockMode::Exclusive)) {
        ++granted;
        guards[1] = std::move(*g);
      }
    });
    a.join();
    b.join();
    EXPECT_LE(granted.load(), 1) << "round " << round;
  }
}

TEST_F(RemoteLock, TheLeaseHeartbeatRenewsAndNoticesATakeOver) {
  auto guard = take(LockMode::Writer);
  ASSERT_TRUE(guard);
  std::uint64_t first = marker(std::string(kWriterMarkerKey))->acquired_epoch;
  advance(seconds(181));
  for (int i = 0; i < 500 && marker(std::string(kWriterMarkerKey))->acquired_epoch == first; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(marker(std::string(kWriterMarkerKey))->acquired_epoch, first + 181);

  backend_->store(std::string(kWriterMarkerKey), serialize_lease_info(foreign_lease("writer", seconds(0))));
  advance(seconds(181));
  for (int i = 0; i < 500 && !guard->lost(); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(guard->lost());
  guard->release();
  EXPECT_EQ(marker(std::string(kWriterMarkerKey))->host, "FAR-PC");
  EXPECT_FALSE(marker(std::string(kWriterMarkerKey))->released);
}

TEST_F(RemoteLock, AReleaseThatKeepsFailingIsFinishedInTheBackground) {
  auto guard = take(LockMode::Writer);
  ASSERT_TRUE(guard);
  std::string owner = dynamic_cast<const RemoteLease*>(guard->lease())->owner();
  backend_->swap_fails = true;
  guard->release();
  EXPECT_TRUE(has_pending_release(context(), owner));
  // While its release is queued, the marker counts as free.
  EXPECT_TRUE(lease_may_be_taken_over(context(), *marker(std::string(kWriterMarkerKey))));
  backend_->swap_fails = false;
  for (int i = 0; i < 1000 && has_pending_release(context(), owner); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(has_pending_release(context(), owner));
  EXPECT_TRUE(marker(std::string(kWriterMarkerKey))->released);
}

TEST_F(RemoteLock, InspectionOfTheExclusiveLease) {
  EXPECT_EQ(*inspect_lock_marker(store_), std::nullopt);
  // Another computer's lease is active until this computer saw it unchanged for 1800 s.
  backend_->store(std::string(kExclusiveMarkerKey), serialize_lease_info(foreign_lease("exclusive", seconds(60))));
  EXPECT_TRUE(*inspect_lock_marker(store_));
  advance(seconds(1000));
  // A renewal writes new bytes: a new state, observed from now on.
  backend_->store(std::string(kExclusiveMarkerKey), serialize_lease_info(foreign_lease("exclusive", seconds(0))));
  advance(seconds(1000));
  EXPECT_TRUE(*inspect_lock_marker(store_));
  advance(seconds(800));
  EXPECT_FALSE(*inspect_lock_marker(store_));

  // A lease of this process counts while its token is held, and is free once not.
  LeaseInfo own = new_lease_info(context(), "exclusive", "cleanup");
  backend_->store(std::string(kExclusiveMarkerKey), serialize_lease_info(own));
  register_held_lease_owner(context(), own.owner);
  EXPECT_TRUE(*inspect_lock_marker(store_));
  unregister_held_lease_owner(context(), own.owner);
  EXPECT_FALSE(*inspect_lock_marker(store_));
}

TEST_F(RemoteLock, ReadLeasesAndReadOnlyStores) {
  auto read = acquire_remote_read_lease(store_, "restore");
  ASSERT_TRUE(read);
  std::string key = *dynamic_cast<const RemoteLease*>(read->lease())->key();
  EXPECT_TRUE(key.starts_with("locks/shared-THIS-PC-"));
  EXPECT_EQ(marker(key)->mode, "shared");
  EXPECT_TRUE(take(LockMode::Writer));

  store::RepoStore read_only = store_;
  read_only.read_only_reason = std::make_shared<const std::string>("This backup uses an older format.");
  auto replaced = replace_repository_object_if_matches(read_only, "locks/../x", {}, {});
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().is_user(ErrorKind::RepoReadOnly));
}

}  // namespace
}  // namespace bk::repo_lock::test

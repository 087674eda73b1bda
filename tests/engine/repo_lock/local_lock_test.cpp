#include "engine/repo_lock/local_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "engine/repo_lock/coordination.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/observe.hpp"
#include "engine/repo_lock/owner_file.hpp"
#include "engine/repo_lock/stale_sweep.hpp"
#include "lock_test_support.hpp"
#include "support/child_process.hpp"

namespace bk::repo_lock::test {
namespace {

using namespace std::chrono;

// A separate process (with its own engine context, made from `options`) that
// takes a lock and holds it until told to finish (or killed). Its exit status
// is 2 when the lock was refused.
class HolderProcess {
 public:
  HolderProcess(const runtime::EngineOptions& options, fs::path root, LockMode mode, std::string operation,
                std::function<void(context::EngineContext&)> before = {})
      : child_([this, options, root, mode, operation, before] {
          auto context = bk::test::make_test_context(options);
          if (before) before(*context);
          auto guard = take_local_repository_lock(*context, root, mode, operation);
          if (!guard) {
            refused_.notify();
            return 2;
          }
          ready_.notify();
          finish_.wait(60000);
          return 0;
        }) {}

  // True once the child holds the lock, false as soon as it was refused.
  bool holds() {
    for (int i = 0; i < 500; ++i) {
      if (ready_.wait(10)) return true;
      if (refused_.wait(10)) return false;
    }
    return false;
  }
  int finish() {
    finish_.notify();
    return child_.wait();
  }
  void kill() { child_.kill_now(); }
  pid_t pid() const { return child_.pid(); }

 private:
  bk::test::Signal ready_;
  bk::test::Signal refused_;
  bk::test::Signal finish_;
  bk::test::Child child_;
};

class LocalLock : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    name_this_computer("THIS-PC");
  }
  Result<RepoLockGuard> take(LockMode mode, std::string_view op = "backup") {
    return take_local_repository_lock(context(), root(), mode, op);
  }
  std::vector<fs::path> owner_files(std::string_view claim) {
    auto owner = find_claim_owner_file(context(), locks() / std::string(claim));
    return owner ? std::vector<fs::path>{*owner} : std::vector<fs::path>{};
  }
};

TEST_F(LocalLock, WritersExcludeEachOtherAcrossProcessesWhileReadersShare) {
  HolderProcess writer(options(), root(), LockMode::Writer, "backup");
  ASSERT_TRUE(writer.holds());

  auto second = take(LockMode::Writer, "image consolidation");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_user(ErrorKind::Conflict));
  EXPECT_EQ(second.error().text(),
            "Another BrightKeeper task (backup on THIS-PC) is using this backup location. It was active in the last 2 "
            "minutes. Try again when it finishes.");
  auto exclusive = take(LockMode::Exclusive, "cleanup");
  EXPECT_FALSE(exclusive);
  HolderProcess other_writer(options(), root(), LockMode::Writer, "backup");
  EXPECT_FALSE(other_writer.holds());
  EXPECT_EQ(other_writer.finish(), 2);

  {
    auto reader = take(LockMode::Shared, "repository verification");
    ASSERT_TRUE(reader) << reader.error().to_string();
    EXPECT_FALSE(take(LockMode::Exclusive, "cleanup"));
  }
  EXPECT_EQ(writer.finish(), 0);
  EXPECT_EQ(markers_in(locks()), std::vector<std::string>{});
  auto later = take(LockMode::Writer);
  EXPECT_TRUE(later) << later.error().to_string();
}

TEST_F(LocalLock, SharedReadersCoexistAndKeepAnExclusiveHolderOut) {
  HolderProcess a(options(), root(), LockMode::Shared, "restore");
  HolderProcess b(options(), root(), LockMode::Shared, "restore");
  ASSERT_TRUE(a.holds());
  ASSERT_TRUE(b.holds());
  auto exclusive = take(LockMode::Exclusive, "cleanup");
  ASSERT_FALSE(exclusive);
  EXPECT_TRUE(exclusive.error().is_user(ErrorKind::Conflict));
  EXPECT_EQ(exclusive.error().text(),
            "Another BrightKeeper task (restore on THIS-PC) is using this backup location. Try again when it finishes.");
  // The claimant found the readers after claiming and took its claim back.
  EXPECT_FALSE(fs::exists(locks() / "exclusive.claim"));
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(b.finish(), 0);
  EXPECT_TRUE(take(LockMode::Exclusive, "cleanup"));
}

TEST_F(LocalLock, AKilledHolderIsJudgedGoneAndSwept) {
  HolderProcess holder(options(), root(), LockMode::Exclusive, "cleanup");
  ASSERT_TRUE(holder.holds());
  auto owner = owner_files("exclusive.claim");
  ASSERT_EQ(owner.size(), 1u);
  EXPECT_TRUE(*is_lock_marker_held(context(), owner[0], owner[0], MarkerPresence::Present));
  holder.kill();

  EXPECT_FALSE(*is_lock_marker_held(context(), owner[0], owner[0], MarkerPresence::Present));
  auto writer = take(LockMode::Writer);
  ASSERT_TRUE(writer) << writer.error().to_string();
  EXPECT_FALSE(fs::exists(locks() / "exclusive.claim"));
  auto names = markers_in(locks());
  EXPECT_EQ(names, std::vector<std::string>{"writer.claim"});
}

TEST_F(LocalLock, ALiveHolderOnAnotherComputerIsNeverSweptAndCountsUntilUnchangedLongEnough) {
  HolderProcess foreign(options(), root(), LockMode::Writer, "backup", become_other_computer);
  ASSERT_TRUE(foreign.holds());
  auto owner = owner_files("writer.claim");
  ASSERT_EQ(owner.size(), 1u);

  auto refused = take(LockMode::Writer);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::LeftoverLock));
  EXPECT_EQ(refused.error().text(),
            "Another BrightKeeper task (backup on OTHER-PC) is using this backup location. It was active in the last "
            "2 minutes. Try again when it finishes. If that computer is turned off or no longer uses this backup "
            "location, choose Release a lock left by another computer.");

  EXPECT_TRUE(*is_lock_marker_held(context(), owner[0], owner[0], MarkerPresence::Present));
  advance(seconds(1799));
  EXPECT_TRUE(*is_lock_marker_held(context(), owner[0], owner[0], MarkerPresence::Present));
  advance(seconds(1));
  EXPECT_FALSE(*is_lock_marker_held(context(), owner[0], owner[0], MarkerPresence::Present));

  advance(hours(5));
  sweep_stale_locks(context(), locks());
  EXPECT_TRUE(fs::exists(owner[0]));
  EXPECT_FALSE(take(LockMode::Writer));
  EXPECT_EQ(foreign.finish(), 0);
}

TEST_F(LocalLock, TheHeartbeatKeepsALongHolderFresh) {
  auto guard = take(LockMode::Shared, "repository verification");
  ASSERT_TRUE(guard) << guard.error().to_string();
  fs::path marker = *guard->marker();
  for (int beat = 0; beat < 12; ++beat) {
    advance(seconds(181));
    auto due = clock_->wall_now();
    for (int i = 0; i < 500 && modified_time(marker) != due; ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(modified_time(marker), due) << "beat " << beat;
    EXPECT_FALSE(marker_unchanged_longer_than(context(), marker, kStaleObservation));
  }
  EXPECT_FALSE(guard->lost());

  // A marker nobody refreshes is abandoned after the same time.
  fs::path silent = locks() / "shared-silent.lock";
  bk::test::write_file(silent, "{}");
  EXPECT_FALSE(marker_unchanged_longer_than(context(), silent, kStaleObservation));
  advance(seconds(1800));
  EXPECT_TRUE(marker_unchanged_longer_than(context(), silent, kStaleObservation));
}

TEST_F(LocalLock, TheHeartbeatNoticesAVanishedMarker) {
  auto guard = take(LockMode::Writer);
  ASSERT_TRUE(guard);
  fs::remove(*guard->marker());
  advance(seconds(181));
  for (int i = 0; i < 500 && !guard->lost(); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(guard->lost());
}

TEST_F(LocalLock, AnEmptyClaimBlocksUntilItStayedUnchangedForHalfAnHour) {
  fs::create_directories(locks() / "writer.claim");
  auto refused = take(LockMode::Writer);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::LeftoverLock));
  EXPECT_TRUE(refused.error().text().starts_with("Another BrightKeeper task is using this backup location."));
  advance(seconds(1800));
  auto granted = take(LockMode::Writer);
  EXPECT_TRUE(granted) << granted.error().to_string();
}

TEST_F(LocalLock, LegacyAndUnreadableMarkers) {
  fs::create_directories(locks());
  // An "exclusive.lock" of a live holder blocks every mode; a gone one is swept.
  LockInfo live = new_lock_info(context(), LockMode::Exclusive, "repair");
  bk::test::write_file(locks() / "exclusive.lock", lock_info_json(live));
  for (LockMode mode : {LockMode::Shared, LockMode::Writer, LockMode::Exclusive}) {
    auto r = take(mode);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("Another BrightKeeper task (repair on THIS-PC)")) << r.error().to_string();
  }
  live.process_start = "1";
  bk::test::write_file(locks() / "exclusive.lock", lock_info_json(live));
  EXPECT_TRUE(take(LockMode::Shared));
  EXPECT_FALSE(fs::exists(locks() / "exclusive.lock"));

  // An unreadable shared file stands for an unknown reader.
  bk::test::write_file(locks() / "shared-x.lock", "not a record");
  auto r = take(LockMode::Exclusive, "cleanup");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_user(ErrorKind::LeftoverLock));
  EXPECT_TRUE(r.error().text().starts_with("Another BrightKeeper task (backup on unknown) is using")) << r.error().to_string();
}

TEST_F(LocalLock, AFailedReleaseIsRetriedByTheNextLockOperation) {
  // Real time: the cleanup thread waits 5 s before its first retry, so the
  // next lock operation meets the queued release first.
  use_real_clock();
  auto guard = take(LockMode::Shared);
  ASSERT_TRUE(guard);
  fs::path marker = *guard->marker();
  // The marker cannot be removed as a file while a folder stands in its place.
  fs::remove(marker);
  fs::create_directories(marker / "inside");
  guard->release();
  ASSERT_TRUE(fs::exists(marker));
  fs::remove_all(marker);
  bk::test::write_file(marker, "{}");

  auto next = take(LockMode::Shared);
  ASSERT_TRUE(next);
  EXPECT_FALSE(fs::exists(marker));
  for (const auto& job : pending_releases_snapshot(context())) {
    const auto* local = std::get_if<LocalLockRelease>(&job);
    EXPECT_FALSE(local && local->marker == marker);
  }
}

void work_that_fails(context::EngineContext& context, const fs::path& root) {
  auto guard = take_local_repository_lock(context, root, LockMode::Exclusive, "repair");
  if (!guard) throw std::runtime_error("no lock");
  throw std::runtime_error("the repair failed");
}

TEST_F(LocalLock, EveryLockIsReleasedWhenTheWorkThrows) {
  EXPECT_THROW(work_that_fails(context(), root()), std::runtime_error);
  EXPECT_EQ(markers_in(locks()), std::vector<std::string>{});
  HolderProcess next(options(), root(), LockMode::Exclusive, "cleanup");
  EXPECT_TRUE(next.holds());
  EXPECT_EQ(next.finish(), 0);
}

TEST_F(LocalLock, CoordinationFoldersAreNamedByTheRepositoryIdentity) {
  for (std::string bad : std::vector<std::string>{std::string(31, 'a'), std::string(33, 'a'), "0123456789ABCDEF0123456789abcdef"}) {
    auto r = take_coordination_lock(context(), bad, LockMode::Writer, "backup");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Repository lineage is not a canonical 32-character lowercase hexadecimal identity.");
  }
  EXPECT_FALSE(fs::exists(app_dir() / "repository-coordination"));

  std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(*coordination_folder(id), app_dir() / "repository-coordination" / id);
  HolderProcess first(
      options(), [&] { return *coordination_folder(id); }(), LockMode::Writer, "backup");
  ASSERT_TRUE(first.holds());
  auto second = take_coordination_lock(context(), id, LockMode::Writer, "backup");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_user(ErrorKind::Conflict));
  EXPECT_EQ(first.finish(), 0);
}

TEST(LockSpaceReserve, OutOfSpaceByCodeThroughContext) {
  const std::string claim = "BrightKeeper could not claim this backup location (/r/.bk-locks/exclusive.claim)";
  struct Case {
    EngineError error;
    bool out_of_space;
  } cases[] = {
      {platform::io_error_from_errno(ENOSPC), true},
      {io_failure(claim, platform::io_error_from_errno(ENOSPC)), true},
      {io_failure(claim, platform::io_error_from_errno(EDQUOT)), true},
      {EngineError(platform::io_error_from_errno(EDQUOT).with_context("lock file")), true},
      {EngineError::user(ErrorKind::DestinationFull, "full"), true},
      {io_failure(claim, platform::io_error_from_errno(EACCES)), false},
      {EngineError::other("No space left on device"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_out_of_space_error(c.error), c.out_of_space) << c.error.to_string();
}

}  // namespace
}  // namespace bk::repo_lock::test

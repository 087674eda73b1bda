#include "engine/repo_lock/leftover.hpp"

#include <gtest/gtest.h>

#include "engine/repo_lock/local_lock.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/repo_lock/remote_markers.hpp"
#include "lock_backend.hpp"
#include "lock_test_support.hpp"
#include "support/child_process.hpp"

namespace bk::repo_lock::test {
namespace {

using namespace std::chrono;

class LeftoverLocks : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    name_this_computer("THIS-PC");
  }
  repo::Repo local_repo() {
    return repo::make_repo(context(), root(), "THIS-PC", config_with_lineage("0123456789abcdef0123456789abcdef"));
  }
  // The writer claim of a process of this computer that was killed while it held it.
  void leave_claim_of_killed_writer() {
    bk::test::Child killed([&] {
      auto own = bk::test::make_test_context(options());
      auto guard = take_local_repository_lock(*own, root(), LockMode::Writer, "backup");
      std::abort();
      return 0;
    });
    killed.wait();
  }
  // A lock file of a task on another computer, last written now.
  void foreign_lock_file(const std::string& name, const std::string& host) {
    LockInfo info = new_lock_info(context(), LockMode::Shared, "restore");
    info.machine_id = "elsewhere";
    info.host = host;
    fs::create_directories(locks());
    bk::test::write_file(locks() / name, lock_info_json(info));
  }
};

TEST_F(LeftoverLocks, TheConfirmationPhraseIsCheckedFirst) {
  auto r = release_leftover_locks(local_repo(), "qrfykhd tfra");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_user(ErrorKind::InvalidRequest));
  EXPECT_EQ(r.error().text(), "Type QRFYKHD TFRA exactly to release the lock.");

  auto empty = release_leftover_locks(local_repo(), kReleaseConfirmationPhrase);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->holders.empty());
  EXPECT_EQ(empty->removed, 0u);
}

TEST_F(LeftoverLocks, AForeignLockIsReleasedOnlyOnceSeenUnchangedForTenMinutes) {
  foreign_lock_file("shared-a.lock", "FAR-PC");
  advance(seconds(120));
  foreign_lock_file("shared-b.lock", "FAR-PC");
  // A live task of this computer is never listed.
  auto own = take_local_repository_lock(context(), root(), LockMode::Shared, "restore");
  ASSERT_TRUE(own);

  auto first = release_leftover_locks(local_repo(), kReleaseConfirmationPhrase);
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_EQ(first->holders.size(), 1u);
  EXPECT_EQ(first->holders[0].computer_name, "FAR-PC");
  // Written on the real clock just after the test's clock started.
  EXPECT_NEAR(duration_cast<milliseconds>(first->holders[0].greatest_age).count(), 120000, 1000);
  EXPECT_FALSE(first->holders[0].all_removable);
  EXPECT_EQ(first->removed, 0u);
  EXPECT_TRUE(fs::exists(locks() / "shared-a.lock"));

  advance(seconds(600));
  auto second = release_leftover_locks(local_repo(), kReleaseConfirmationPhrase);
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(second->removed, 2u);
  EXPECT_TRUE(second->holders.empty());
  EXPECT_EQ(markers_in(locks()), std::vector<std::string>{own->marker()->filename().string()});
}

TEST_F(LeftoverLocks, ClaimsWithAndWithoutOwnersAreListed) {
  leave_claim_of_killed_writer();
  fs::create_directories(locks() / "exclusive.claim");
  auto listed = collect_leftover_locks(local_repo());
  ASSERT_TRUE(listed) << listed.error().to_string();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].kind, LeftoverLockKind::ClaimWithoutOwner);
  EXPECT_FALSE((*listed)[0].host);
  EXPECT_EQ((*listed)[1].kind, LeftoverLockKind::ClaimWithOwner);
  EXPECT_EQ((*listed)[1].host, "THIS-PC");
  EXPECT_EQ(inspect_leftover_locks(local_repo())->holders.size(), 2u);
}

// Between the listing and the removal another task of this computer sweeps the
// leftover claim and takes the writer lock under the same name: its live claim
// must survive the release, so that no exclusive lock is taken beside it.
TEST_F(LeftoverLocks, AClaimTakenAgainAfterTheListingIsPutBackNotRemoved) {
  leave_claim_of_killed_writer();
  EXPECT_EQ(release_leftover_locks(local_repo(), kReleaseConfirmationPhrase)->removed, 0u);  // first sighting
  advance(seconds(600));

  std::optional<RepoLockGuard> writer;
  lock_services(context()).before_leftover_removal = [&](const fs::path& marker) {
    if (writer || marker.filename() != "writer.claim") return;
    auto taken = take_local_repository_lock(context(), root(), LockMode::Writer, "backup");
    ASSERT_TRUE(taken) << taken.error().to_string();
    writer = std::move(*taken);
  };
  auto released = release_leftover_locks(local_repo(), kReleaseConfirmationPhrase);
  ASSERT_TRUE(released) << released.error().to_string();
  ASSERT_TRUE(writer);
  EXPECT_EQ(released->removed, 0u);
  EXPECT_TRUE(released->holders.empty());
  ASSERT_TRUE(fs::exists(*writer->marker()));
  EXPECT_EQ(markers_in(locks()), std::vector<std::string>{"writer.claim"});

  auto exclusive = take_local_repository_lock(context(), root(), LockMode::Exclusive, "cleanup");
  ASSERT_FALSE(exclusive);
  EXPECT_TRUE(exclusive.error().is_user(ErrorKind::Conflict)) << exclusive.error().to_string();
  writer->release();
  EXPECT_TRUE(take_local_repository_lock(context(), root(), LockMode::Exclusive, "cleanup"));
}

TEST_F(LeftoverLocks, RemoteMarkersAreListedAndReleasedByCompareAndReplace) {
  auto backend = std::make_shared<LockBackend>();
  repo::Repo repo = provider_repo(context(), backend);
  LeaseInfo foreign = new_lease_info(context(), "writer", "backup");
  foreign.machine_id = "elsewhere";
  foreign.host = "FAR-PC";
  backend->store(std::string(kWriterMarkerKey), serialize_lease_info(foreign));
  LeaseInfo released = foreign;
  released.released = true;
  backend->store("locks/shared-x.lock", serialize_lease_info(released));
  backend->store("locks/shared-y.json", "{}");

  auto listed = list_leftover_locks(repo::repository_store(repo));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].key, kWriterMarkerKey);
  EXPECT_EQ((*listed)[0].owner, foreign.owner);
  EXPECT_FALSE((*listed)[0].observed_unchanged);

  EXPECT_EQ(release_leftover_locks(repo, kReleaseConfirmationPhrase)->removed, 0u);
  advance(seconds(600));
  auto done = release_leftover_locks(repo, kReleaseConfirmationPhrase);
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(done->removed, 1u);
  auto marker = parse_lease_info(*backend->text(std::string(kWriterMarkerKey)));
  EXPECT_TRUE(marker->released);
  EXPECT_EQ(marker->acquired_epoch, 0u);
}

}  // namespace
}  // namespace bk::repo_lock::test

#include "engine/repo_lock/read_lock.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/repo_lock/cleanup_lock.hpp"
#include "engine/repo_lock/coordination.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/local_lock.hpp"
#include "engine/repo_lock/remote_lease.hpp"
#include "engine/repo_lock/remote_markers.hpp"
#include "engine/repo_lock/repository_lock.hpp"
#include "lock_backend.hpp"
#include "lock_test_support.hpp"
#include "mounts.hpp"
#include "support/child_process.hpp"

namespace bk::repo_lock::test {
namespace {

using namespace std::chrono;

constexpr std::string_view kLineage = "0123456789abcdef0123456789abcdef";

class RepositoryLock : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    name_this_computer("THIS-PC");
  }
  repo::Repo local_repo() {
    return repo::make_repo(context(), root(), "THIS-PC", config_with_lineage(std::string(kLineage)));
  }
  fs::path coordination_locks() { return app_dir() / "repository-coordination" / std::string(kLineage) / "locks"; }
};

// A process (with its own engine context, made from `options`) that holds the
// exclusive lock of a folder until told to finish.
struct ExclusiveHolder {
  bk::test::Signal ready, finish;
  bk::test::Child child;
  ExclusiveHolder(const runtime::EngineOptions& options, fs::path root,
                  std::function<void(context::EngineContext&)> before = {})
      : child([this, options, root, before] {
          auto context = bk::test::make_test_context(options);
          if (before) before(*context);
          auto guard = take_local_repository_lock(*context, root, LockMode::Exclusive, "cleanup");
          if (!guard) return 2;
          ready.notify();
          finish.wait(60000);
          return 0;
        }) {}
};

TEST_F(RepositoryLock, OneEntryForEveryKindOfStorage) {
  // A folder repository: the local protocol on its root.
  auto local = repository_lock_operation(local_repo(), LockMode::Writer, "backup");
  ASSERT_TRUE(local) << local.error().to_string();
  EXPECT_EQ(local->claim(), locks() / "writer.claim");

  // Storage that honours conditional writes: markers.
  auto fenced = std::make_shared<LockBackend>();
  auto remote = repository_lock_operation(provider_repo(context(), fenced), LockMode::Writer, "backup");
  ASSERT_TRUE(remote) << remote.error().to_string();
  EXPECT_TRUE(fenced->text(std::string(kWriterMarkerKey)));

  // Storage without them: this computer's coordination folder of the
  // repository's identity, whichever destination reaches it.
  auto unfenced = std::make_shared<LockBackend>();
  unfenced->conditional_writes = false;
  auto coordinated = repository_lock_operation(provider_repo(context(), unfenced), LockMode::Writer, "backup");
  ASSERT_TRUE(coordinated) << coordinated.error().to_string();
  EXPECT_EQ(coordinated->claim(), coordination_locks() / "writer.claim");
  auto other_destination = std::make_shared<LockBackend>();
  other_destination->conditional_writes = false;
  auto second = repository_lock_operation(provider_repo(context(), other_destination), LockMode::Writer, "backup");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_user(ErrorKind::Conflict));

  // The identity can also come from the repository's own configuration.
  auto stored = unfenced->inner->write("config.json", [] {
    std::string text = repo::repo_config_text(config_with_lineage(std::string(kLineage)));
    return backend::Bytes(text.begin(), text.end());
  }());
  ASSERT_TRUE(stored);
  auto from_store = take_store_coordination_lock(repo::repository_store(provider_repo(context(), unfenced)),
                                                 LockMode::Writer, "backup");
  ASSERT_FALSE(from_store);
  EXPECT_TRUE(from_store.error().is_user(ErrorKind::Conflict));
  coordinated->release();
  EXPECT_TRUE(take_store_coordination_lock(repo::repository_store(provider_repo(context(), unfenced)), LockMode::Writer,
                                           "backup"));
  auto unreadable = take_store_coordination_lock(repo::repository_store(provider_repo(context(), other_destination)),
                                                 LockMode::Writer, "backup");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().text().starts_with(
      "Could not read repository identity for machine-local coordination: "));

  auto no_identity =
      repository_lock_operation(provider_repo(context(), unfenced, std::nullopt), LockMode::Shared, "verify");
  ASSERT_FALSE(no_identity);
  EXPECT_EQ(no_identity.error().text(), kIdentityNotCaptured);
  auto read_no_identity = acquire_repo_lock(provider_repo(context(), unfenced, std::nullopt), "restore");
  ASSERT_FALSE(read_no_identity);
  EXPECT_EQ(read_no_identity.error().text(), kIdentityNotCaptured);
}

TEST_F(RepositoryLock, ARestoreReadsBesideABackupAndSweepsAGoneCleanup) {
  auto backup = repository_lock_operation(local_repo(), LockMode::Writer, "backup");
  ASSERT_TRUE(backup);
  auto restore = acquire_repo_lock(local_repo(), "restore");
  ASSERT_TRUE(restore) << restore.error().to_string();
  ASSERT_TRUE(restore->marker());
  EXPECT_TRUE(restore->marker()->filename().string().starts_with("shared-THIS-PC-"));
  backup->release();
  restore->release();

  ExclusiveHolder cleanup(options(), root());
  ASSERT_TRUE(cleanup.ready.wait(10000));
  auto refused = acquire_repo_lock(local_repo(), "restore");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("Another BrightKeeper task (cleanup on THIS-PC)"));
  cleanup.child.kill_now();
  auto after = acquire_repo_lock(local_repo(), "restore");
  ASSERT_TRUE(after) << after.error().to_string();
  EXPECT_FALSE(fs::exists(locks() / "exclusive.claim"));
}

TEST_F(RepositoryLock, ARestoreFromWriteProtectedStorageStillChecksForCleanup) {
  ScopedMount mount;
  if (!mount.read_only(root())) GTEST_SKIP() << "cannot mount here";
  auto restore = acquire_repo_lock(local_repo(), "restore");
  ASSERT_TRUE(restore) << restore.error().to_string();
  EXPECT_TRUE(restore->empty());
}

TEST_F(RepositoryLock, AHeldCleanupKeepsAWriteProtectedRestoreOut) {
  ExclusiveHolder cleanup(options(), root());
  ASSERT_TRUE(cleanup.ready.wait(10000));
  ScopedMount mount;
  if (!mount.read_only(root())) GTEST_SKIP() << "cannot mount here";
  auto restore = acquire_repo_lock(local_repo(), "restore");
  ASSERT_FALSE(restore);
  EXPECT_TRUE(restore.error().is_user(ErrorKind::Conflict));
  cleanup.finish.notify();
}

TEST_F(RepositoryLock, ACloudRestoreWithoutWriteRightsReadsUnlessCleanupIsActive) {
  auto backend = std::make_shared<LockBackend>();
  backend->probe_error = EngineError::user(ErrorKind::Forbidden, "The storage refused the request.");
  auto restore = acquire_repo_lock(provider_repo(context(), backend), "restore");
  ASSERT_TRUE(restore) << restore.error().to_string();
  EXPECT_TRUE(restore->empty());
  EXPECT_EQ(*backend::list_keys(*backend, "locks/"), std::vector<std::string>{});

  LeaseInfo cleanup = new_lease_info(context(), "exclusive", "cleanup");
  backend->store(std::string(kExclusiveMarkerKey), serialize_lease_info(cleanup));
  register_held_lease_owner(context(), cleanup.owner);
  auto refused = acquire_repo_lock(provider_repo(context(), backend), "restore");
  unregister_held_lease_owner(context(), cleanup.owner);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("Another BrightKeeper task (cleanup on THIS-PC)"));
}

TEST_F(RepositoryLock, AnExclusiveAttemptOnAFullDiskGivesBackTheReserve) {
  ScopedMount mount;
  if (!mount.tiny(root(), 256 * 1024)) GTEST_SKIP() << "cannot mount here";
  ASSERT_TRUE(take_local_repository_lock(context(), root(), LockMode::Writer, "backup"));
  ASSERT_TRUE(fs::exists(locks() / ".space-reserve"));
  {
    std::ofstream filler(root() / "filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  auto shared = take_local_repository_lock(context(), root(), LockMode::Shared, "verify");
  EXPECT_FALSE(shared);
  EXPECT_TRUE(fs::exists(locks() / ".space-reserve"));
  auto exclusive = take_local_repository_lock(context(), root(), LockMode::Exclusive, "cleanup");
  ASSERT_TRUE(exclusive) << exclusive.error().to_string();
  EXPECT_FALSE(fs::exists(locks() / ".space-reserve"));
}

TEST_F(RepositoryLock, MissingDataIsExplainedOnlyWhileACleanupHoldsTheLock) {
  EngineError missing = platform::io_error_from_errno(ENOENT);
  EngineError explained = explain_missing_data_under_foreign_cleanup(missing, local_repo(), true);
  EXPECT_EQ(explained.to_string(), missing.to_string());

  ExclusiveHolder cleanup(options(), root(), become_other_computer);
  ASSERT_TRUE(cleanup.ready.wait(10000));
  EXPECT_TRUE(cleanup_lock_present(local_repo()));
  explained = explain_missing_data_under_foreign_cleanup(missing, local_repo(), true);
  EXPECT_TRUE(explained.is_user(ErrorKind::CleanupStarted));
  EXPECT_EQ(explained.text(), "Backup data went missing while another computer held the cleanup lock: " +
                                  missing.to_string());
  EXPECT_EQ(explain_missing_data_under_foreign_cleanup(missing, local_repo(), false).to_string(), missing.to_string());
  EngineError other = EngineError::other("disk exploded");
  EXPECT_EQ(explain_missing_data_under_foreign_cleanup(other, local_repo(), true).to_string(), "disk exploded");

  Result<int> failed = fail(missing);
  auto cancelled = check_restore_write<int>([] { return true; }, local_repo(), true, failed);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_user(ErrorKind::Cancelled));
  EXPECT_EQ(cancelled.error().text(), "Restore cancelled before writing.");
  EXPECT_TRUE(check_restore_write<int>({}, local_repo(), true, failed).error().is_user(ErrorKind::CleanupStarted));
  cleanup.finish.notify();
}

}  // namespace
}  // namespace bk::repo_lock::test

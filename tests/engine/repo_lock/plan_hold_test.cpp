#include "engine/repo_lock/plan_hold.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine/repo_lock/local_lock.hpp"
#include "engine/repo_lock/remote_markers.hpp"
#include "lock_backend.hpp"
#include "lock_test_support.hpp"
#include "support/child_process.hpp"

namespace bk::repo_lock::test {
namespace {

using namespace std::chrono;

constexpr std::string_view kLineage = "0123456789abcdef0123456789abcdef";

class PlanHold : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    name_this_computer("THIS-PC");
  }
  repo::Repo local_repo() {
    return repo::make_repo(context(), root(), "THIS-PC", config_with_lineage(std::string(kLineage)));
  }
  Result<std::optional<RepoLockGuard>> hold(const repo::Repo& repo, std::string definition = "def-1") {
    return hold_automatic_plan(repo, kLineage, definition, "  C:\\Users\\me  ");
  }
};

// A runner process (with its own engine context, made from `options`) that
// holds the plan until told to finish.
struct Runner {
  bk::test::Signal held, skipped, finish;
  bk::test::Child child;
  Runner(const runtime::EngineOptions& options, repo::Repo repo)
      : child([this, options, repo]() mutable {
          auto context = bk::test::make_test_context(options);
          repo.context = context.get();
          auto hold = hold_automatic_plan(repo, kLineage, "def-1", "  C:\\Users\\me  ");
          if (!hold) return 3;
          if (!*hold) {
            skipped.notify();
            return 2;
          }
          held.notify();
          finish.wait(60000);
          return 0;
        }) {}
};

TEST(PlanHoldNames, KeyTextAndName) {
  EXPECT_EQ(automatic_plan_key_text(std::nullopt, "d", "  src \n"), "lineage=legacy\ndefinition=d\nsource=src");
  EXPECT_NE(automatic_hold_name(std::nullopt, "d", "src"), automatic_hold_name("legacy-not", "d", "src"));
  std::string name = automatic_hold_name(kLineage, "d", "src");
  EXPECT_TRUE(name.starts_with("automatic-"));
  EXPECT_TRUE(name.ends_with(".lock"));
  EXPECT_EQ(name.size(), 10u + 64u + 5u);
}

TEST_F(PlanHold, OneRunnerPerPlanAcrossProcessesAndAKilledRunnerIsReclaimed) {
  Runner first(options(), local_repo());
  ASSERT_TRUE(first.held.wait(10000));
  auto second = hold(local_repo());
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_FALSE(*second);
  auto other_plan = hold(local_repo(), "def-2");
  ASSERT_TRUE(other_plan);
  EXPECT_TRUE(*other_plan);

  first.child.kill_now();
  auto after = hold(local_repo());
  ASSERT_TRUE(after) << after.error().to_string();
  EXPECT_TRUE(*after);
}

TEST_F(PlanHold, ALiveRunnerSilentForHalfAnHourIsReported) {
  Runner silent(options(), local_repo());
  ASSERT_TRUE(silent.held.wait(10000));
  EXPECT_FALSE(*hold(local_repo()));
  advance(seconds(1800));
  auto stuck = hold(local_repo());
  ASSERT_FALSE(stuck);
  EXPECT_TRUE(stuck.error().is_user(ErrorKind::ActionNeeded));
  EXPECT_EQ(stuck.error().text(), kAutomaticRunnerStuck);
  silent.finish.notify();
  EXPECT_EQ(silent.child.wait(), 0);
}

TEST_F(PlanHold, AnEmptyClaimLeftByACrashDoesNotBlockThePlanForEver) {
  std::string claim = automatic_hold_name(kLineage, "def-1", "C:\\Users\\me");
  claim.replace(claim.size() - 5, 5, ".claim");
  fs::create_directories(locks() / claim);
  EXPECT_FALSE(*hold(local_repo()));
  advance(seconds(1800));
  auto after = hold(local_repo());
  ASSERT_TRUE(after) << after.error().to_string();
  EXPECT_TRUE(*after);
}

TEST_F(PlanHold, RemoteHoldsAndTheirConfirmation) {
  auto backend = std::make_shared<LockBackend>();
  auto first = hold(provider_repo(context(), backend));
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(*first);
  std::string key = "locks/" + automatic_hold_name(kLineage, "def-1", "C:\\Users\\me");
  auto marker = parse_lease_info(*backend->text(key));
  EXPECT_EQ(marker->mode, "automatic");
  EXPECT_EQ(marker->operation, "automatic backup");
  EXPECT_FALSE(*hold(provider_repo(context(), backend)));
  first->reset();
  EXPECT_TRUE(parse_lease_info(*backend->text(key))->released);

  // A confirmation that fails in the storage reports the storage's failure,
  // not another runner.
  backend->swap_fails = true;
  auto failed = hold(provider_repo(context(), backend), "def-3");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "io error: storage unreachable");
  backend->swap_fails = false;
  std::string def3 = "locks/" + automatic_hold_name(kLineage, "def-3", "C:\\Users\\me");
  for (int i = 0; i < 1000 && !parse_lease_info(*backend->text(def3))->released; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(parse_lease_info(*backend->text(def3))->released);

  // A marker that another runner took between the write and its confirmation.
  auto taken = std::make_shared<bool>(false);
  backend->set_before_swap([this, b = backend.get(), taken](const std::string& k) {
    if (*taken || !k.starts_with("locks/automatic-")) return;
    *taken = true;
    LeaseInfo other = new_lease_info(context(), "automatic", "automatic backup");
    other.machine_id = "elsewhere";
    b->store(k, serialize_lease_info(other));
  });
  auto busy = hold(provider_repo(context(), backend), "def-4");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), kAutomaticRunnerBusy);

  // Storage without conditional writes: the coordination folder of this computer.
  auto unfenced = std::make_shared<LockBackend>();
  unfenced->conditional_writes = false;
  auto local = hold(provider_repo(context(), unfenced));
  ASSERT_TRUE(local) << local.error().to_string();
  ASSERT_TRUE(*local);
  EXPECT_EQ((*local)->claim()->parent_path(), app_dir() / "repository-coordination" / std::string(kLineage) / "locks");
  auto no_identity = hold(provider_repo(context(), unfenced, std::nullopt));
  ASSERT_FALSE(no_identity);
}

}  // namespace
}  // namespace bk::repo_lock::test

#include "engine/repo_lock/identity.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/repo_lock/holder_text.hpp"
#include "lock_test_support.hpp"
#include "platform/machine_identity.hpp"
#include "platform/process_id.hpp"
#include "support/child_process.hpp"

namespace bk::repo_lock::test {
namespace {

// The identity every version derives from one machine GUID; lock records of one
// computer are compared byte for byte, so this value must never change.
TEST(HardwareIdentity, GoldenDerivationOfTheMachineGuid) {
  runtime::EngineOptions options = bk::test::test_engine_options();
  options.computer.machine_guid = [] { return std::optional<std::string>("6b1d2c3e-0f4a-4b5c-9d8e-7f6a5b4c3d2e"); };
  auto context = bk::test::make_test_context(std::move(options));
  EXPECT_EQ(derive_hardware_id("6b1d2c3e-0f4a-4b5c-9d8e-7f6a5b4c3d2e"), "70f6b138b559e9bedf908d7ee87f7092");
  EXPECT_EQ(derive_hardware_id(" \t6b1d2c3e-0f4a-4b5c-9d8e-7f6a5b4c3d2e\r\n"), "70f6b138b559e9bedf908d7ee87f7092");
  EXPECT_EQ(derive_hardware_id("  "), std::nullopt);

  EXPECT_EQ(hardware_identity(*context), "70f6b138b559e9bedf908d7ee87f7092");
  // The registry tool's output goes through the same derivation.
  auto guid = platform::parse_registry_machine_guid(
      "    MachineGuid    REG_SZ    6b1d2c3e-0f4a-4b5c-9d8e-7f6a5b4c3d2e\r\n");
  EXPECT_EQ(derive_hardware_id(*guid), "70f6b138b559e9bedf908d7ee87f7092");
}

// The computer's own records are written and judged with the same identity.
TEST_F(LockTest, OwnRecordsAreJudgedAliveAndCarryThisComputersIdentity) {
  LockInfo info = new_lock_info(context(), LockMode::Writer, "backup");
  LockHolderIdentity me = lock_holder_identity(context());
  EXPECT_EQ(info.pid, platform::current_process_id());
  EXPECT_EQ(info.mode, "writer");
  EXPECT_EQ(info.hardware_id, hardware_identity(context()));
  ASSERT_TRUE(info.machine_id);
  EXPECT_EQ(info.machine_id, me.machine_id);
  EXPECT_FALSE(info.boot_id);
  EXPECT_EQ(info.process_start, process_start_text(platform::current_process_id()));
  EXPECT_EQ(judge_lock_holder(context(), holder_view(info)), HolderState::Alive);

  LeaseInfo lease = new_lease_info(context(), "shared", "restore");
  EXPECT_TRUE(lease.owner.starts_with(context().computer().name() + "-" + std::to_string(::getpid()) + "-"));
  EXPECT_NE(new_lease_info(context(), "shared", "restore").owner, lease.owner);
  EXPECT_EQ(judge_lock_holder(context(), holder_view(lease)), HolderState::Alive);
}

TEST_F(LockTest, VerdictsOnRecordsOfOtherProcessesAndComputers) {
  stand_in_computer_identity(context(), ComputerIdentity{"machine-a", "hw-a", std::nullopt});
  name_this_computer("Host-A");
  LockInfo mine = new_lock_info(context(), LockMode::Shared, "restore");

  bk::test::Signal started, finish;
  bk::test::Child running([&] {
    started.notify();
    finish.wait(30000);
    return 0;
  });
  ASSERT_TRUE(started.wait(10000));
  auto running_pid = static_cast<std::uint32_t>(running.pid());
  bk::test::Child exited([] { return 0; });
  auto exited_pid = static_cast<std::uint32_t>(exited.pid());
  exited.wait();

  auto with = [&](auto change) {
    LockInfo info = mine;
    change(info);
    return judge_lock_holder(context(), holder_view(info));
  };
  struct Case {
    const char* what;
    HolderState expected;
    std::function<void(LockInfo&)> change;
  } cases[] = {
      {"this process, another start", HolderState::Gone, [](LockInfo& i) { i.process_start = "1"; }},
      {"this process, no start recorded", HolderState::Alive, [](LockInfo& i) { i.process_start.reset(); }},
      {"running process, its start", HolderState::Alive,
       [&](LockInfo& i) {
         i.pid = running_pid;
         i.process_start = process_start_text(running_pid);
       }},
      {"running process, another start (id reused)", HolderState::Gone,
       [&](LockInfo& i) {
         i.pid = running_pid;
         i.process_start = "1";
       }},
      {"exited process", HolderState::Gone, [&](LockInfo& i) { i.pid = exited_pid; }},
      {"no such process id", HolderState::Gone, [](LockInfo& i) { i.pid = 0x7ffffff0; }},
      {"machine matches, hardware missing", HolderState::OtherComputer, [](LockInfo& i) { i.hardware_id.reset(); }},
      {"other machine", HolderState::OtherComputer, [](LockInfo& i) { i.machine_id = "machine-b"; }},
      {"no machine id, host differs in case", HolderState::OtherComputer,
       [](LockInfo& i) {
         i.machine_id.reset();
         i.host = "host-a";
       }},
      {"no machine id, same host", HolderState::Alive, [](LockInfo& i) { i.machine_id.reset(); }},
      {"foreign boot id", HolderState::Alive, [](LockInfo& i) { i.boot_id = "another-boot"; }},
  };
  for (const auto& c : cases) EXPECT_EQ(with(c.change), c.expected) << c.what;

  // Without a hardware identity of its own, a computer cannot prove that a
  // record with a machine id is its own, not even one it wrote itself.
  stand_in_computer_identity(context(), ComputerIdentity{"machine-a", std::nullopt, std::nullopt});
  EXPECT_EQ(judge_lock_holder(context(), holder_view(new_lock_info(context(), LockMode::Shared, "restore"))),
            HolderState::OtherComputer);
  finish.notify();
  running.wait();
}

TEST(SystemTime, UnixSecondsAsWindowsFileTime) {
  EXPECT_EQ(system_time_from_unix_seconds(0), 116444736000000000ULL);
  EXPECT_EQ(system_time_from_unix_seconds(1), 116444736010000000ULL);
  EXPECT_EQ(system_time_from_unix_seconds(UINT64_MAX), static_cast<std::uint64_t>(INT64_MAX));
  EXPECT_EQ(system_time_from_unix_seconds(922337203685ULL), static_cast<std::uint64_t>(INT64_MAX));
}

TEST(HolderSentences, AgeBoundariesAndReleaseSuggestion) {
  struct Case {
    std::optional<std::uint64_t> age;
    std::string sentence;
  } cases[] = {
      {std::nullopt, ""},
      {119, " It was active in the last 2 minutes."},
      {120, " It was last active 2 minutes ago."},
      {7199, " It was last active 119 minutes ago."},
      {7200, " It was last active about 2 hours ago."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_lock_holder("backup on PC", c.age, false),
              "Another BrightKeeper task (backup on PC) is using this backup location." + c.sentence +
                  " Try again when it finishes.");
  }
  EXPECT_EQ(describe_lock_holder(std::nullopt, std::nullopt, true),
            "Another BrightKeeper task is using this backup location. Try again when it finishes. If that computer is "
            "turned off or no longer uses this backup location, choose Release a lock left by another computer.");
}

TEST_F(LockTest, ConflictKindFollowsTheVerdict) {
  name_this_computer("PC");
  EngineError live = holder_conflict_error(context(), new_lock_info(context(), LockMode::Writer, "backup"), 30);
  EXPECT_TRUE(live.is_user(ErrorKind::Conflict));
  EXPECT_EQ(live.text(),
            "Another BrightKeeper task (backup on PC) is using this backup location. It was active in the last 2 "
            "minutes. Try again when it finishes.");

  LeaseInfo foreign = new_lease_info(context(), "writer", "cleanup");
  foreign.machine_id = "elsewhere";
  foreign.host = "FAR";
  foreign.acquired_epoch = unix_seconds(clock_->wall_now()) - 600;
  EngineError leftover = lease_conflict_error(context(), foreign);
  EXPECT_TRUE(leftover.is_user(ErrorKind::LeftoverLock));
  EXPECT_EQ(leftover.text(),
            "Another BrightKeeper task (cleanup on FAR) is using this backup location. It was last active 10 minutes "
            "ago. Try again when it finishes. If that computer is turned off or no longer uses this backup location, "
            "choose Release a lock left by another computer.");
  foreign.acquired_epoch = 0;
  EXPECT_EQ(lease_conflict_error(context(), foreign).text().find("last active"), std::string::npos);
}

}  // namespace
}  // namespace bk::repo_lock::test

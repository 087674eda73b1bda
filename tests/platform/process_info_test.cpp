#include "platform/process_info.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "platform/process_id.hpp"
#include "support/child_process.hpp"

namespace bk::platform {
namespace {

TEST(ProcStat, ReadsStateAndStartTicksPastAnAwkwardCommandName) {
  std::string tail = " 1 1 1 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 987654 1000 100\n";
  auto plain = parse_proc_stat("123 (bash) S" + tail);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->state, 'S');
  EXPECT_EQ(plain->start_ticks, 987654u);
  auto odd = parse_proc_stat("77 (a) b (c) d) Z" + tail);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->state, 'Z');
  EXPECT_EQ(odd->start_ticks, 987654u);
  EXPECT_FALSE(parse_proc_stat("123 (bash) S 1 1 1"));
  EXPECT_FALSE(parse_proc_stat("no parenthesis here"));
}

TEST(ProcStat, BootTimeAndFileTime) {
  EXPECT_EQ(parse_boot_time("cpu 1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000u);
  EXPECT_FALSE(parse_boot_time("cpu 1 2 3\n"));
  // The Unix epoch is 116444736000000000 in 100-ns units since 1601; 250
  // ticks of 100 Hz are 2.5 s.
  EXPECT_EQ(file_time_after_boot(0, 0, 100), kFileTimeUnixEpoch);
  EXPECT_EQ(file_time_after_boot(1, 250, 100), kFileTimeUnixEpoch + 35'000'000);
  EXPECT_EQ(file_time_after_boot(0, 1, 3), kFileTimeUnixEpoch + 3'333'333);
}

TEST(ProcessPresence, RunningZombieReapedAndImpossibleIds) {
  EXPECT_EQ(probe_process(current_process_id()), ProcessPresence::Running);
  EXPECT_EQ(probe_process(0), ProcessPresence::Absent);
  EXPECT_EQ(probe_process(static_cast<std::uint32_t>(INT_MAX) + 1), ProcessPresence::Absent);
  EXPECT_EQ(probe_process(UINT32_MAX), ProcessPresence::Absent);

  test::Signal started;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    started.notify();
    ::pause();
    _exit(0);
  }
  ASSERT_TRUE(started.wait(10000));
  auto id = static_cast<std::uint32_t>(pid);
  EXPECT_EQ(probe_process(id), ProcessPresence::Running);
  ::kill(pid, SIGKILL);
  // Killed but not reaped: the entry stays as a zombie.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(probe_process(id), ProcessPresence::Exited);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(probe_process(id), ProcessPresence::Absent);
}

TEST(ProcessStart, IsStableForOneProcessAndDiffersBetweenProcesses) {
  auto mine = process_start_token(current_process_id());
  ASSERT_TRUE(mine);
  EXPECT_EQ(process_start_token(current_process_id()), mine);
  EXPECT_GT(std::stoull(*mine), kFileTimeUnixEpoch);
  EXPECT_FALSE(process_start_token(0));

  test::Signal started, done;
  test::Child child([&] {
    started.notify();
    done.wait(20000);
    return 0;
  });
  ASSERT_TRUE(started.wait(10000));
  auto theirs = process_start_file_time(static_cast<std::uint32_t>(child.pid()));
  ASSERT_TRUE(theirs);
  EXPECT_GE(*theirs, std::stoull(*mine));
  done.notify();
  child.wait();
  EXPECT_FALSE(process_start_token(static_cast<std::uint32_t>(child.pid())));
}

}  // namespace
}  // namespace bk::platform

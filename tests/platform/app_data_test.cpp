#include "platform/app_data.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/file_lock.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace bk::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void set_env(const char* name, const char* value) {
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

UniqueFd open_rw(const fs::path& p) { return UniqueFd(::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)); }

// True when another open file holds `p` locked.
bool held_elsewhere(const fs::path& p) { return platform::try_lock_file_exclusive(open_rw(p).get()) == false; }

// Waits, without a time limit of its own, until `p` is locked by someone else;
// gives up after `rounds` looks.
bool wait_until_held(const fs::path& p, int rounds = 30000) {
  for (int i = 0; i < rounds; ++i) {
    if (held_elsewhere(p)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(AppDataDir, UsesTheTrimmedVariableOrTheRoamingFolder) {
  set_env("XDG_CONFIG_HOME", "/cfg");
  set_env("XDG_DATA_HOME", "/data");
  const fs::path fallback = "/cfg/brightkeeper/BrightKeeper/data";
  struct Case {
    const char* value;
    fs::path expected;
  } cases[] = {
      {" \t/srv/bk data \n", "/srv/bk data"},
      {"\xE3\x80\x80/srv/x\xE2\x80\xA8", "/srv/x"},  // ideographic space, line separator
      {"relative/dir", "relative/dir"},
      {"  \t ", fallback},
      {"\xFF/srv/x", fallback},  // not valid UTF-8
      {nullptr, fallback},
  };
  for (const auto& c : cases) {
    set_env("BRIGHTKEEPER_APP_DATA_DIR", c.value);
    auto dir = app_data_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, c.expected) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(*app_settings_path(), c.expected / "settings.json");
  }
}

struct AppDataTest : ::testing::Test {
  TempDir t;
  fs::path dir = t / "app" / "data";
  void SetUp() override { set_env("BRIGHTKEEPER_APP_DATA_DIR", dir.c_str()); }
};

TEST_F(AppDataTest, BadListsAreRefusedBeforeAnythingIsCreated) {
  auto none = lock_app_data_files({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "app-data transaction needs at least one lock file");
  for (const char* bad : {"../settings.json.lock", "a/b.lock", "C:x.lock", ".", "", "/abs.lock"}) {
    auto r = lock_app_data_files({"settings.json.lock", bad});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), "app-data transaction locks must be safe file names") << bad;
  }
  EXPECT_FALSE(fs::exists(t / "app"));
}

TEST_F(AppDataTest, CreatesThePrivateFolderAndLocksEveryFileOnce) {
  {
    auto tx = lock_app_data_files({"b.lock", "a.lock", "b.lock"});
    ASSERT_TRUE(tx) << tx.error().to_string();
    EXPECT_EQ(tx->lock_files().size(), 2u);
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(held_elsewhere(dir / "a.lock"));
    EXPECT_TRUE(held_elsewhere(dir / "b.lock"));
  }
  EXPECT_FALSE(held_elsewhere(dir / "a.lock"));
  EXPECT_FALSE(held_elsewhere(dir / "b.lock"));
  EXPECT_TRUE(fs::exists(dir / "a.lock"));  // lock files stay
}

TEST_F(AppDataTest, LocksInSortedOrderWhateverTheListOrder) {
  fs::create_directories(dir);
  test::Signal holding, done;
  test::Child holder([&] {  // another process holds the later-sorting file
    UniqueFd fd = open_rw(dir / "b.lock");
    if (!platform::lock_file_exclusive(fd.get())) return 1;
    holding.notify();
    for (;;) ::pause();
  });
  ASSERT_TRUE(holding.wait(30000));
  test::Child locker([&] {
    auto tx = lock_app_data_files({"b.lock", "a.lock", "b.lock"});
    if (!tx) return 1;
    done.notify();
    return 0;
  });
  // The locker takes a.lock first and then waits for b.lock.
  ASSERT_TRUE(wait_until_held(dir / "a.lock"));
  holder.kill_now();
  ASSERT_TRUE(done.wait(30000));  // b.lock taken once: a second lock of it would wait for ever
  EXPECT_EQ(locker.wait(), 0);
}

TEST_F(AppDataTest, TwoProcessesWithOppositeOrdersTakeTurns) {
  fs::create_directories(dir);
  test::write_file(dir / "counter", "0");
  const int rounds = 300;
  auto worker = [&](std::vector<std::string> order) {
    return [&, order] {
      for (int i = 0; i < rounds; ++i) {
        auto tx = lock_app_data_files(order);
        if (!tx) return 1;
        if (test::read_file(dir / "inside") != "") return 2;  // somebody else is inside
        test::write_file(dir / "inside", "x");
        int n = std::stoi(test::read_file(dir / "counter"));
        test::write_file(dir / "counter", std::to_string(n + 1));
        test::write_file(dir / "inside", "");
      }
      return 0;
    };
  };
  test::write_file(dir / "inside", "");
  test::Child one(worker({"a.lock", "b.lock"}));
  test::Child two(worker({"b.lock", "a.lock"}));
  EXPECT_EQ(one.wait(), 0);
  EXPECT_EQ(two.wait(), 0);
  EXPECT_EQ(test::read_file(dir / "counter"), std::to_string(2 * rounds));
}

TEST_F(AppDataTest, AFailedOpenReleasesWhatWasTaken) {
  fs::create_directories(dir / "b.lock");  // a folder where a lock file should be
  auto r = lock_app_data_files({"a.lock", "b.lock"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_io());
  EXPECT_FALSE(held_elsewhere(dir / "a.lock"));
  EXPECT_TRUE(lock_app_data_files({"a.lock"}));  // the process-wide mutex is free again
}

TEST_F(AppDataTest, AnExceptionInsideATransactionDoesNotBlockTheNext) {
  test::Signal finished;
  test::Child child([&] {
    try {
      auto tx = lock_app_data_files({"settings.json.lock"});
      throw std::runtime_error("failed mid-transaction");
    } catch (const std::runtime_error&) {
    }
    std::thread other([] { (void)lock_app_data_files({"other.lock"}); });
    other.join();
    if (!lock_app_data_files({"settings.json.lock"})) return 1;
    finished.notify();
    return 0;
  });
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace bk::platform

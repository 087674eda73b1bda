#include "engine/repo_lock/observe.hpp"

#include <gtest/gtest.h>

#include <map>

#include "engine/files/json_file.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "lock_test_support.hpp"

namespace bk::repo_lock::test {
namespace {

using namespace std::chrono;

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Observations : public LockTest {
 protected:
  // A fresh lock state for each call, so that tests never meet each other's
  // sightings (this process keeps them for its whole life).
  static std::string material() {
    static int counter = 0;
    return "locks/exclusive.lock\n{\"owner\":\"" + std::to_string(++counter) + "\"}";
  }
  fs::path file() const { return app_dir() / "repository-coordination" / "lock-observations.json"; }
  std::map<std::string, std::uint64_t> table() const {
    auto read = files::read_json_file<std::map<std::string, std::uint64_t>>(file(), "lock observations", 262144,
                                                                            platform::default_file_system());
    return read ? *read : std::map<std::string, std::uint64_t>{};
  }
  std::uint64_t now() { return unix_seconds(clock_->wall_now()); }
};

TEST_F(Observations, UnchangedForTheThresholdOrWatchedLongWithAnOldLockTime) {
  std::string m = material();
  EXPECT_FALSE(observe_unchanged_lock(context(), bytes(m), std::nullopt, seconds(1)));
  advance(seconds(1799));
  EXPECT_FALSE(observe_unchanged_lock(context(), bytes(m), std::nullopt, seconds(1800)));
  advance(seconds(1));
  EXPECT_TRUE(observe_unchanged_lock(context(), bytes(m), std::nullopt, seconds(1800)));

  // Watched for more than 540 seconds while the lock says it was taken long ago.
  std::string taken_long_ago = material();
  auto taken = clock_->wall_now() - seconds(700);
  EXPECT_FALSE(observe_unchanged_lock(context(), bytes(taken_long_ago), taken, seconds(600)));
  advance(seconds(539));
  EXPECT_FALSE(observe_unchanged_lock(context(), bytes(taken_long_ago), taken, seconds(600)));
  advance(seconds(2));
  EXPECT_TRUE(observe_unchanged_lock(context(), bytes(taken_long_ago), taken, seconds(600)));
}

TEST_F(Observations, AWallClockJumpDoesNotOutrunTheMonotonicClock) {
  std::string m = material();
  EXPECT_FALSE(observe_unchanged_lock(context(), bytes(m), std::nullopt, seconds(1800)));
  clock_->set_wall(clock_->wall_now() + hours(5));
  EXPECT_FALSE(observe_unchanged_lock(context(), bytes(m), std::nullopt, seconds(1800)));
}

TEST_F(Observations, AnEarlierSightingOnFileCountsForANewProcess) {
  std::string m = material();
  std::string id = to_hex(Blake3::hash(bytes(m))).substr(0, 32);
  files::write_settings_json(file(), std::map<std::string, std::uint64_t>{{id, now() - 1800}},
                             platform::default_file_system());
  EXPECT_TRUE(observe_unchanged_lock(context(), bytes(m), std::nullopt, seconds(1800)));
  EXPECT_FALSE(observe_unchanged_lock(context(), bytes(m), std::nullopt, seconds(1801)));
}

TEST_F(Observations, TheFileKeepsAtMost512RecentIdsAndSurvivesDamage) {
  fs::create_directories(file().parent_path());
  bk::test::write_file(file(), "not json");
  std::string first = material();
  observe_unchanged_lock(context(), bytes(first), std::nullopt, seconds(1800));
  EXPECT_EQ(table().size(), 1u);

  std::map<std::string, std::uint64_t> full;
  for (int i = 0; i < 511; ++i) full.emplace(fmt::format("{:032x}", i + 1), now());
  full.emplace("00000000000000000000000000000000", now());
  full.emplace("ffffffffffffffffffffffffffffffff", now() - 604800);  // too old: dropped at the next write
  files::write_settings_json(file(), full, platform::default_file_system());
  std::string fresh = material();
  observe_unchanged_lock(context(), bytes(fresh), std::nullopt, seconds(1800));
  auto after = table();
  EXPECT_EQ(after.size(), 512u);
  EXPECT_FALSE(after.contains("00000000000000000000000000000000"));
  EXPECT_FALSE(after.contains("ffffffffffffffffffffffffffffffff"));
  EXPECT_TRUE(after.contains(to_hex(Blake3::hash(bytes(fresh))).substr(0, 32)));
}

TEST_F(Observations, LocalMaterialNamesPathTimeSizeAndContent) {
  fs::path marker = root() / "shared-x.lock";
  bk::test::write_file(marker, "{\"pid\":1}");
  auto seen = local_lock_observation_material(context(), marker);
  ASSERT_TRUE(seen);
  auto nanos = duration_cast<nanoseconds>(modified_time(marker).time_since_epoch()).count();
  EXPECT_EQ(seen->material, fmt::format("{}\n{}\n9\n{{\"pid\":1}}", marker.string(), nanos));
  EXPECT_EQ(seen->modified, modified_time(marker));
  EXPECT_FALSE(local_lock_observation_material(context(), root() / "missing"));
  EXPECT_EQ(remote_lock_observation_material("locks/writer.lock", bytes("ab")), "locks/writer.lock\nab");
}

}  // namespace
}  // namespace bk::repo_lock::test

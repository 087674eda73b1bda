#include "engine/repo_lock/records.hpp"

#include <gtest/gtest.h>

#include "support/record_cases.hpp"

namespace bk::repo_lock {
namespace {

TEST(LockInfoRecord, ReadsItsFormsAndRefusesWrongValues) {
  const std::string five = R"({"pid":7,"host":"PC","operation":"backup","mode":"writer","created":"2025-01-02T03:04:05+00:00"})";
  bk::test::check_record_cases<LockInfo>({
      {five, five},
      {R"({"pid":7,"host":"PC","operation":"backup","mode":"writer","created":"2025-01-02T03:04:05+00:00",)"
       R"("machine_id":null,"hardware_id":null,"boot_id":null,"process_start":null})",
       five},
      {R"({"pid":7,"host":"PC","operation":"backup","mode":"anything","created":"t","future":[1,{"x":2}],)"
       R"("process_start":"133000000000000000"})",
       R"({"pid":7,"host":"PC","operation":"backup","mode":"anything","created":"t","process_start":"133000000000000000"})"},
      {R"([7,"PC","backup","writer","2025-01-02T03:04:05+00:00"])", five},
      {R"({"pid":7,"host":"PC","operation":"backup","mode":2,"created":"t"})",
       "invalid type: integer `2`, expected a string at line 1 column 50"},
      {R"({"pid":4294967296,"host":"PC","operation":"backup","mode":"shared","created":"t"})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"([7,"PC","backup","writer"])", "invalid length 4, expected struct LockInfo with 9 elements at line 1 column 26"},
  });
}

TEST(LeaseInfoRecord, DefaultsOmissionsAndWrittenOrder) {
  auto lease = parse_lease_info(R"({"owner":"o","host":"h","pid":1,"operation":"backup","acquired_epoch":5})");
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->mode, "");
  EXPECT_FALSE(lease->released);
  EXPECT_FALSE(lease->machine_id || lease->hardware_id || lease->boot_id || lease->process_start);
  EXPECT_EQ(record::to_json(*lease),
            R"({"owner":"o","host":"h","pid":1,"operation":"backup","mode":"","acquired_epoch":5,"released":false})");

  lease->machine_id = "m";
  lease->process_start = "9";
  EXPECT_EQ(serialize_lease_info(*lease),
            "{\n  \"owner\": \"o\",\n  \"host\": \"h\",\n  \"pid\": 1,\n  \"operation\": \"backup\",\n  \"mode\": \"\",\n"
            "  \"acquired_epoch\": 5,\n  \"released\": false,\n  \"machine_id\": \"m\",\n  \"process_start\": \"9\"\n}");
  auto array = parse_lease_info(R"(["o","h",1,"backup","writer",5,true])");
  ASSERT_TRUE(array);
  EXPECT_TRUE(array->released);
  EXPECT_FALSE(parse_lease_info(R"({"owner":"o","host":"h","pid":1,"operation":"backup"})"));
}

}  // namespace
}  // namespace bk::repo_lock

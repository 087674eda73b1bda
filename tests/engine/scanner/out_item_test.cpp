// Entry-spool records: the externally tagged item, its two variants and the
// staged fingerprint row, in both shapes and from parsed values.

#include <gtest/gtest.h>

#include "engine/scanner/out_item.hpp"
#include "support/record_cases.hpp"

namespace bk::scanner {
namespace {

using test::check_record_cases;

const std::string kEntry = R"({"path":"a","file_type":"dir","size":0,"mtime":0,"mode":16877,"hash":null})";
const std::string kCache =
    R"({"root":"r","path":"a","method":"windows_file_id_change_time_v2","identity":"9:1f","size":3,"mtime_ns":-1,"ctime_ns":2,"mode":4294967295,"hash":"h"})";

TEST(OutItem, Forms) {
  check_record_cases<OutItem>({
      {R"({"Entry":{"entry":)" + kEntry + "}}", R"({"Entry":{"entry":)" + kEntry + "}}"},
      {R"({"Entry":{"entry":)" + kEntry + R"(,"cache":null,"later":[1]}})", R"({"Entry":{"entry":)" + kEntry + "}}"},
      {R"({"Entry":{"cache":)" + kCache + R"(,"entry":)" + kEntry + "}}",
       R"({"Entry":{"entry":)" + kEntry + R"(,"cache":)" + kCache + "}}"},
      {R"({"Entry":{"cache":null}})", "missing field `entry` at line 1 column 23"},
      {R"({"Entry":[)" + kEntry + "]}", R"({"Entry":{"entry":)" + kEntry + "}}"},
      {R"({"Entry":[]})", "invalid length 0, expected struct variant OutItem::Entry with 2 elements at line 1 column 11"},
      {R"({"Keep":{"path":"p","raw_name":false,"quiet":false}})", R"({"Keep":{"path":"p","raw_name":false,"quiet":false}})"},
      {R"({"Keep":["p",true,false]})", R"({"Keep":{"path":"p","raw_name":true,"quiet":false}})"},
      {R"({"Keep":["p",true]})", "invalid length 2, expected struct variant OutItem::Keep with 3 elements at line 1 column 18"},
      {R"({"Keep":{"path":"p","quiet":true}})", "missing field `raw_name` at line 1 column 33"},
      {R"({"Keep":{"path":"p","path":"q","raw_name":true,"quiet":true}})", "duplicate field `path` at line 1 column 26"},
      {R"("Keep")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
      {R"("Other")", "unknown variant `Other`, expected `Entry` or `Keep` at line 1 column 7"},
      {R"({"keep":{"path":"p","raw_name":false,"quiet":false}})", "unknown variant `keep`, expected `Entry` or `Keep` at line 1 column 7"},
      {R"({"entry":{}})", "unknown variant `entry`, expected `Entry` or `Keep` at line 1 column 8"},
      {R"({"Keep":{"path":"p","raw_name":false,"quiet":false},"Keep":{}})", "trailing comma at line 1 column 52"},
      {R"({"Keep":["p",false,false]} {"Keep":["p",false,false]})", "trailing characters at line 1 column 28"},
      {R"(5)", "invalid type: integer `5`, expected enum OutItem at line 1 column 1"},
  });
}

TEST(OutItem, ParsedValues) {
  test::check_value_round_trips<OutItem>({R"({"Keep":["p",true,false]})", R"({"Entry":{"entry":)" + kEntry + "}}"});
  auto unit = record::from_json_value<OutItem>(nlohmann::json("Keep"));
  EXPECT_EQ(unit.error().text(), "invalid type: unit variant, expected struct variant");
  auto two = record::from_json_value<OutItem>(nlohmann::json::parse(R"({"Keep":[],"Entry":[]})"));
  EXPECT_EQ(two.error().text(), "invalid length 2, expected map with a single key");
}

TEST(SpooledCache, Forms) {
  check_record_cases<SpooledCache>({
      {kCache, kCache},
      {R"({"root":"","path":"a","method":"m","identity":"i","size":0,"mtime_ns":0,"ctime_ns":0,"mode":0,"hash":"h","extra":{}})",
       R"({"root":"","path":"a","method":"m","identity":"i","size":0,"mtime_ns":0,"ctime_ns":0,"mode":0,"hash":"h"})"},
      {R"({"path":"a","method":"m","identity":"i","size":0,"mtime_ns":0,"ctime_ns":0,"mode":0,"hash":"h"})",
       "missing field `root` at line 1 column 95"},
      {R"({"root":"","path":"a","method":"m","identity":"i","size":0,"mtime_ns":0,"ctime_ns":0,"mode":4294967296,"hash":"h"})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 102"},
      {R"({"root":"","path":"a","method":"m","identity":"i","size":-1,"mtime_ns":0,"ctime_ns":0,"mode":0,"hash":"h"})",
       "invalid value: integer `-1`, expected u64 at line 1 column 59"},
      {R"({"root":"","path":"a","method":"m","identity":"i","size":0,"mtime_ns":9223372036854775808,"ctime_ns":0,"mode":0,"hash":"h"})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 89"},
      {R"(["r","a","m","i",0,0,0,0])", "invalid length 8, expected struct SpooledCache with 9 elements at line 1 column 25"},
      {R"(["r","a","m","i",0,-5,0,0,"h"])",
       R"({"root":"r","path":"a","method":"m","identity":"i","size":0,"mtime_ns":-5,"ctime_ns":0,"mode":0,"hash":"h"})"},
  });
}

}  // namespace
}  // namespace bk::scanner

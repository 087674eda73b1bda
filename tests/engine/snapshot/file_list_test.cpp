// File lists: the strict forms of the list, its roots, parts and bounds, list
// order, and the rules of a valid list.

#include <gtest/gtest.h>

#include "engine/snapshot/file_list.hpp"
#include "support/record_cases.hpp"

namespace bk::snapshot {
namespace {

using test::check_record_cases;

const std::string kHash(64, 'c');
const std::string kPart = R"({"hash":")" + kHash + R"(","len":10,"entries":2,"first":{"path":"a"},"last":{"root":"r","path":"b"}})";

TEST(FileList, Forms) {
  check_record_cases<FileList>({
      {R"({"format":1,"entries":0,"files":0,"bytes":0,"parts":[]})",
       R"({"format":1,"entries":0,"files":0,"bytes":0,"parts":[]})"},
      {R"({"parts":[],"scan_order":false,"roots":[],"bytes":0,"files":0,"entries":0,"format":1})",
       R"({"format":1,"entries":0,"files":0,"bytes":0,"parts":[]})"},
      {R"({"format":1,"entries":2,"files":1,"bytes":18446744073709551615,"roots":[{},{"id":"r","label":null,"path":"C:\\"}],"scan_order":true,"parts":[)" +
           kPart + "]}",
       R"({"format":1,"entries":2,"files":1,"bytes":18446744073709551615,"roots":[{},{"id":"r","path":"C:\\"}],"scan_order":true,"parts":[)" +
           kPart + "]}"},
      {R"({"format":1,"entries":0,"files":0,"bytes":0,"parts":[],"extra":1})",
       "unknown field `extra`, expected one of `format`, `entries`, `files`, `bytes`, `roots`, `scan_order`, `parts` "
       "at line 1 column 62"},
      {R"({"format":1,"entries":0,"files":0,"bytes":0,"parts":[{"hash":"h","len":1,"entries":1,"first":{"path":"a"},"last":{"path":"a"},"x":0}]})",
       "unknown field `x`, expected one of `hash`, `len`, `entries`, `first`, `last` at line 1 column 129"},
      {R"({"format":1,"entries":0,"files":0,"bytes":0,"parts":[{"hash":"h","len":1,"entries":1,"first":{"path":"a","x":0},"last":{"path":"a"}}]})",
       "unknown field `x`, expected `root` or `path` at line 1 column 108"},
      {R"({"format":1,"entries":0,"files":0,"bytes":0,"roots":[{"name":"x"}],"parts":[]})",
       "unknown field `name`, expected one of `id`, `label`, `path` at line 1 column 60"},
      {R"({"format":1,"entries":0,"files":0,"bytes":0,"scan_order":null,"parts":[]})",
       "invalid type: null, expected a boolean at line 1 column 61"},
      {R"({"format":4294967296,"entries":0,"files":0,"bytes":0,"parts":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {R"({"format":1,"entries":-1,"files":0,"bytes":0,"parts":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {R"({"format":1,"entries":0,"files":0,"bytes":0})", "missing field `parts` at line 1 column 44"},
      {R"({"format":1,"format":1,"entries":0,"files":0,"bytes":0,"parts":[]})",
       "duplicate field `format` at line 1 column 20"},
      {R"([1,0,0,0,[],false,[]])", R"({"format":1,"entries":0,"files":0,"bytes":0,"parts":[]})"},
      {R"([1,0,0,0,[],false])", "invalid length 6, expected struct FileList with 7 elements at line 1 column 18"},
      {R"([1,0,0,0,[],false,[],1])", "trailing characters at line 1 column 22"},
  });
}

TEST(FileList, BoundsAndRoots) {
  check_record_cases<PartBound>({
      {R"({"root":"","path":"a"})", R"({"path":"a"})"},
      {R"({"path":"a"})", R"({"path":"a"})"},
      {R"(["","a"])", R"({"path":"a"})"},
      {R"(["r","a"])", R"({"root":"r","path":"a"})"},
      {R"([null,"a"])", "invalid type: null, expected a string at line 1 column 5"},
      {R"(["r"])", "invalid length 1, expected struct PartBound with 2 elements at line 1 column 5"},
      {R"({"root":"r"})", "missing field `path` at line 1 column 12"},
  });
  check_record_cases<FileListRoot>({
      {"{}", "{}"},
      {"[]", "{}"},
      {R"(["i",null,"p"])", R"({"id":"i","path":"p"})"},
  });
}

TEST(FileList, ListOrderComparesPathsComponentByComponent) {
  auto cmp = [](std::string ra, std::string pa, std::string rb, std::string pb) {
    return compare_list_order({std::move(ra), std::move(pa)}, {std::move(rb), std::move(pb)});
  };
  EXPECT_LT(cmp("", "a/b", "", "a-b"), 0);  // byte-wise it would be the other way round
  EXPECT_LT(cmp("", "a", "", "a/b"), 0);
  EXPECT_GT(cmp("", "b", "", "a/z"), 0);
  EXPECT_EQ(cmp("r", "a/b", "r", "a/b"), 0);
  EXPECT_LT(cmp("", "z", "r", "a"), 0);  // the root decides first
  EXPECT_LT(cmp("r", "z", "r2", "a"), 0);
}

FileList valid_list() {
  FileList list;
  list.entries = 5;
  list.files = 3;
  list.bytes = 100;
  list.parts = {{kHash, 10, 2, {"", "a"}, {"", "b"}}, {kHash, 1073741824, 3, {"r", "x"}, {"r", "x"}}};
  return list;
}

TEST(FileList, Validity) {
  struct Case {
    std::string name;
    void (*change)(FileList&);
    std::string expected;  // "" is valid
  };
  const std::string bad_part = "restore point S could not be read: its record names a part of its list of files that is not valid";
  const std::string miscount = "restore point S could not be read: its record counts its entries wrongly";
  std::vector<Case> cases = {
      {"valid", [](FileList&) {}, ""},
      {"no parts", [](FileList& l) { l.parts.clear(); l.entries = 0; l.files = 0; }, ""},
      {"format 2", [](FileList& l) { l.format = 2; },
       "restore point S keeps its list of files in format 2, which needs a newer BrightKeeper"},
      {"one more", [](FileList& l) { l.entries = 6; }, miscount},
      {"one less", [](FileList& l) { l.entries = 4; }, miscount},
      {"files above entries", [](FileList& l) { l.files = 6; l.entries = 5; },
       "restore point S could not be read: its record counts too many entries"},
      {"len 0", [](FileList& l) { l.parts[0].len = 0; }, bad_part},
      {"len above 1 GiB", [](FileList& l) { l.parts[1].len = 1073741825; }, bad_part},
      {"no entries in a part", [](FileList& l) { l.parts[0].entries = 0; l.entries = 3; }, bad_part},
      {"upper-case hash", [](FileList& l) { l.parts[0].hash = std::string(64, 'C'); }, bad_part},
      {"reversed", [](FileList& l) { l.parts[0].first.path = "c"; },
       "restore point S could not be read: its record names a part whose bounds are reversed"},
      {"overflowing sum", [](FileList& l) { l.parts[0].entries = UINT64_MAX; }, miscount},
  };
  for (const auto& c : cases) {
    FileList list = valid_list();
    c.change(list);
    auto result = validate_file_list("S", list);
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().to_string(), c.expected) << c.name;
    EXPECT_TRUE(result.error().is_user(c.name == "format 2" ? ErrorKind::NeedsUpdate : ErrorKind::RepoCorrupt)) << c.name;
  }
}

}  // namespace
}  // namespace bk::snapshot

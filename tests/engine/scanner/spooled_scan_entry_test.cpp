// Spooled scan entries and their fingerprints: one-letter keys, the array
// form, the path rules and unknown fingerprint methods when read back.

#include <gtest/gtest.h>

#include "engine/scanner/spooled_scan_entry.hpp"
#include "support/record_cases.hpp"

namespace bk::scanner {
namespace {

using test::check_record_cases;

const std::string kFingerprint =
    R"({"method":"unix_dev_ino_ctime_v2","identity":"2049:131","size":5,"mtime_ns":-1,"ctime_ns":7,"mode":33188})";

TEST(SpooledScanEntry, Forms) {
  check_record_cases<SpooledScanEntry>({
      {R"({"t":"file","s":5,"m":-1,"o":0})", R"({"t":"file","s":5,"m":-1,"o":0})"},
      {R"({"o":0,"m":0,"s":0,"t":"Dir","p":"a","n":null,"c":null,"a":null,"f":null,"d":null,"path":"x","P":"y","pp":1})",
       R"({"p":"a","t":"dir","s":0,"m":0,"o":0})"},
      {R"({"p":"a/b","t":"symlink","s":1,"m":2,"n":300,"c":-3,"o":0,"a":"O:BAG:SY","f":)" + kFingerprint +
           R"(,"d":{"link_target":"x","link_kind":"unix"}})",
       R"({"p":"a/b","t":"symlink","s":1,"m":2,"n":300,"c":-3,"o":0,"a":"O:BAG:SY","f":)" + kFingerprint +
           R"(,"d":{"link_target":"x","link_kind":"unix"}})"},
      {R"({"t":"folder","s":0,"m":0,"o":0})",
       "unknown variant `folder`, expected one of `File`, `file`, `Dir`, `dir`, `Symlink`, `symlink` at line 1 column 13"},
      {R"({"path":"a","file_type":"file","size":1,"mtime":0,"mode":0})", "missing field `t` at line 1 column 59"},
      {R"({"t":"file","m":0,"o":0})", "missing field `s` at line 1 column 24"},
      {R"({"t":"file","s":0,"m":0,"o":0,"n":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 44"},
      {R"({"t":"file","s":-1,"m":0,"o":0})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {R"([null,null,"file",1,2,null,null,0])", R"({"t":"file","s":1,"m":2,"o":0})"},
      {R"([null,null,"file",1,2,null,null])",
       "invalid length 7, expected struct SpooledScanEntry with 11 elements at line 1 column 32"},
      {R"({"t":"file","s":0,"m":0,"o":0,"f":{"method":"m","identity":"i","size":0,"mtime_ns":0,"mode":0}})",
       "missing field `ctime_ns` at line 1 column 94"},
      {R"({"t":"file","s":0,"m":0,"o":0,"f":["m","i",0,0,0]})",
       "invalid length 5, expected struct SpooledFingerprint with 6 elements at line 1 column 49"},
  });
}

TEST(SpooledScanEntry, PathsAndFingerprintsWhenReadBack) {
  struct Case {
    std::string line;
    std::string path;  // or the error
    bool fingerprint;
  };
  std::vector<Case> cases = {
      {R"({"t":"file","s":0,"m":0,"o":0})", "a listed item had no path", false},
      {R"({"b":"x","t":"file","s":0,"m":0,"o":0})", "a listed item's name was damaged", false},
      {R"({"p":"a","b":"x","t":"file","s":0,"m":0,"o":0,"f":)" + kFingerprint + "}", "a", true},
      {R"({"p":"a","t":"file","s":0,"m":0,"o":0,"f":{"method":"windows_file_id_change_time_v2","identity":"1:2","size":0,"mtime_ns":0,"ctime_ns":0,"mode":32}})",
       "a", true},
      {R"({"p":"a","t":"file","s":0,"m":0,"o":0,"f":{"method":"other","identity":"1","size":0,"mtime_ns":0,"ctime_ns":0,"mode":0}})",
       "a", false},
  };
  for (const auto& c : cases) {
    auto entry = record::from_json<SpooledScanEntry>(c.line);
    ASSERT_TRUE(entry) << c.line << ": " << entry.error().text();
    auto path = spooled_entry_path(*entry);
    EXPECT_EQ(path ? *path : path.error().to_string(), c.path) << c.line;
    EXPECT_EQ(usable_fingerprint(*entry).has_value(), c.fingerprint) << c.line;
  }
}

}  // namespace
}  // namespace bk::scanner

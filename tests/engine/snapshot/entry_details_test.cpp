// Entry details and cloud placeholder notes: every member's default and
// omission, the lenient link kind, and the errors that fail the holder.

#include <gtest/gtest.h>

#include "engine/snapshot/entry_details.hpp"
#include "support/record_cases.hpp"

namespace bk::snapshot {
namespace {

using test::check_record_cases;

TEST(FileDetails, DefaultsOmissionsAndValueRules) {
  check_record_cases<FileDetails>({
      {"{}", "{}"},
      {"[]", "{}"},
      {R"({"link_target":"t","link_kind":"windows_file","windows_attributes":0,"macos_flags":7,)"
       R"("xattrs":[{"name":"user.a","value":"b"}],"raw_name":true,"raw_link_target":true})",
       R"({"link_target":"t","link_kind":"windows_file","windows_attributes":0,"macos_flags":7,)"
       R"("xattrs":[{"name":"user.a","value":"b"}],"raw_name":true,"raw_link_target":true})"},
      // Unknown link kinds (letter case counts) are kept as "other", never refused.
      {R"({"link_kind":"Junction"})", R"({"link_kind":"other"})"},
      {R"({"link_kind":"symlink"})", R"({"link_kind":"other"})"},
      {R"({"link_kind":"other"})", R"({"link_kind":"other"})"},
      {R"({"link_kind":null,"link_target":null,"windows_attributes":null})", "{}"},
      {R"({"link_kind":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {R"({"windows_attributes":4294967295})", R"({"windows_attributes":4294967295})"},
      {R"({"windows_attributes":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
      {R"({"macos_flags":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {R"({"xattrs":[]})", "{}"},
      {R"({"xattrs":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"xattrs":[{"name":"a"}]})", "missing field `value` at line 1 column 23"},
      {R"({"xattrs":[["a"]]})", "invalid length 1, expected struct ExtendedAttribute with 2 elements at line 1 column 16"},
      {R"({"raw_name":false,"raw_link_target":false})", "{}"},
      {R"({"raw_name":null})", "invalid type: null, expected a boolean at line 1 column 16"},
      {R"({"link_kind":"unix","link_kind":"unix"})", "duplicate field `link_kind` at line 1 column 31"},
      {R"({"later_version":{"x":[1,2]},"macos_flags":1})", R"({"macos_flags":1})"},
      {R"(["/target","junction"])", R"({"link_target":"/target","link_kind":"junction"})"},
      {R"([null,null,null,null,[],false,false,1])", "trailing characters at line 1 column 37"},
      {R"("x")", "invalid type: string \"x\", expected struct FileDetails at line 1 column 3"},
  });
}

TEST(CloudPlaceholderEntry, AllThreeRequired) {
  check_record_cases<CloudPlaceholderEntry>({
      {R"({"path":"a/b","provider":"","reason":"Online-only file","extra":[1]})",
       R"({"path":"a/b","provider":"","reason":"Online-only file"})"},
      {R"({"path":"a","provider":"OneDrive"})", "missing field `reason` at line 1 column 34"},
      {R"({"path":"a","provider":"OneDrive","reason":null})",
       "invalid type: null, expected a string at line 1 column 47"},
      {R"(["a","OneDrive"])", "invalid length 2, expected struct CloudPlaceholderEntry with 3 elements at line 1 column 16"},
      {R"(["a","OneDrive","r"])", R"({"path":"a","provider":"OneDrive","reason":"r"})"},
  });
}

TEST(FileDetails, ParsedValuesReadAlike) {
  test::check_value_round_trips<FileDetails>({"{}", R"({"link_kind":"hardlink2","windows_attributes":0})",
                                              R"(["t","junction",null,null,[{"name":"n","value":"v"}],true])"});
  auto bad = record::from_json_value<FileDetails>(nlohmann::json::parse(R"({"link_kind":5})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace bk::snapshot

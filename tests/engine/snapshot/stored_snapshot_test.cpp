// Restore-point records and summaries: both shapes, the one-list-of-files
// rule, the header reading that passes over inline items, the written forms
// (frozen byte for byte), identifiers and the checks after reading.

#include <gtest/gtest.h>

#include <regex>

#include "engine/snapshot/snapshot_identity.hpp"
#include "engine/snapshot/stored_snapshot.hpp"
#include "support/failing_random.hpp"
#include "support/record_cases.hpp"
#include "support/temp_dir.hpp"

namespace bk::snapshot {
namespace {

const std::string kHead = R"("id":"20250301-102030.123","timestamp":"2025-03-01T10:20:30.123+00:00","source_path":"C:\\Data")";
const std::string kList = R"({"format":1,"entries":0,"files":0,"bytes":0,"parts":[]})";

std::string outcome(const Result<StoredSnapshot>& r) { return r ? encode_stored_snapshot(*r) : r.error().text(); }

void check_full(const std::vector<test::RecordCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(parse_stored_snapshot(c.input)), c.expected) << c.input;
    record::MemorySource bytewise(c.input, 1);
    EXPECT_EQ(outcome(parse_stored_snapshot(bytewise)), c.expected) << "streamed: " << c.input;
  }
}

TEST(StoredSnapshot, OneListOfFiles) {
  const std::string written_list = "{" + kHead + R"(,"backup_kind":"incremental","file_list":)" + kList + "}";
  check_full({
      {"{" + kHead + R"(,"entries":[]})", "{" + kHead + R"(,"backup_kind":"incremental","entries":[]})"},
      {"{" + kHead + R"(,"file_list":)" + kList + R"(,"entries":null})", written_list},
      {"{" + kHead + R"(,"file_list":null,"entries":[]})", "{" + kHead + R"(,"backup_kind":"incremental","entries":[]})"},
      {"{" + kHead + R"(,"file_list":)" + kList + R"(,"entries":[]})", std::string(kTwoListsOfFiles)},
      {"{" + kHead + R"(,"entries":null})", std::string(kNoListOfFiles)},
      {"{" + kHead + "}", std::string(kNoListOfFiles)},
      // The list rule comes before the check for what follows.
      {"{" + kHead + "} x", std::string(kNoListOfFiles)},
      {"{" + kHead + R"(,"entries":[]} )" + "\r\n\t", "{" + kHead + R"(,"backup_kind":"incremental","entries":[]})"},
      {"{" + kHead + R"(,"entries":[]} x)", "trailing characters at line 1 column 112"},
      {R"(["a","t","p"])", std::string(kNoListOfFiles)},
      {R"(["a","t"])", "invalid length 2, expected struct StoredSnapshot with 13 elements at line 1 column 9"},
      {R"(["a","t","p",[],null,null,"full",null,null,null,null,null,[],1])", "trailing characters at line 1 column 62"},
      {R"(["a","t","p",[],null,null,"full",null,null,null,null,null,[]])",
       R"({"id":"a","timestamp":"t","source_path":"p","backup_kind":"full","entries":[]})"},
  });
}

TEST(StoredSnapshot, FieldRules) {
  const std::string tail = R"(,"file_list":)" + kList + "}";
  check_full({
      {"{" + kHead + R"(,"backup_kind":"Full")" + tail,
       "unknown variant `Full`, expected one of `full`, `differential`, `incremental` at line 1 column 117"},
      {"{" + kHead + R"(,"backup_kind":" full")" + tail,
       "unknown variant ` full`, expected one of `full`, `differential`, `incremental` at line 1 column 118"},
      {"{" + kHead + R"(,"backup_kind":null)" + tail, "expected value at line 1 column 112"},
      {"{" + kHead + R"(,"source_root_details":null)" + tail,
       "invalid type: null, expected a sequence at line 1 column 123"},
      {"{" + kHead + R"(,"source_root_details":[{"source_root_id":null,"mode":16877}])" + tail,
       "missing field `mtime` at line 1 column 156"},
      {"{" + kHead + R"(,"source_root_details":[["r",1]])" + tail,
       "invalid length 2, expected struct SourceRootDetails with 3 elements at line 1 column 127"},
      // Keys of the summary and of later versions are skipped; a nested file list refuses its own.
      {"{" + kHead + R"(,"file_count":1,"total_bytes":2,"newer":{"a":[]})" + tail,
       "{" + kHead + R"(,"backup_kind":"incremental","file_list":)" + kList + "}"},
      {"{" + kHead + R"(,"file_list":{"format":1,"entries":0,"files":0,"bytes":0,"parts":[],"newer":1}})",
       "unknown field `newer`, expected one of `format`, `entries`, `files`, `bytes`, `roots`, `scan_order`, `parts` "
       "at line 1 column 171"},
      {"{" + kHead + R"(,"id":"b")" + tail, "duplicate field `id` at line 1 column 101"},
      {R"({"timestamp":"t","source_path":"p","entries":[]})", "missing field `id` at line 1 column 48"},
      {R"("x")", "invalid type: string \"x\", expected struct StoredSnapshot at line 1 column 3"},
  });
}

StoredSnapshot full_record() {
  StoredSnapshot s;
  s.id = "20250301-102030.123-00112233aabbccdd";
  s.timestamp = "2025-03-01T10:20:30.123+00:00";
  s.source_path = "C:\\Users\\Ann \"docs\"\n";
  s.source_root_details = {{"root-1", 16877, -1}, {std::nullopt, 0, 0}};
  s.definition_id = "def-1";
  s.definition_name = "Daily / \u00e9t\u00e9";
  s.backup_kind = BackupKind::Differential;
  s.backup_set_id = "20250201-000000.000-0000000000000000";
  s.parent_snapshot_id = "20250228-000000.000-0000000000000001";
  s.base_full_snapshot_id = "20250201-000000.000-0000000000000000";
  s.file_details_os = "windows";
  FileList list;
  list.entries = 3;
  list.files = 2;
  list.bytes = 42;
  list.roots = {{"root-1", "Docs", "C:\\Users\\Ann"}};
  list.parts = {{std::string(64, 'e'), 512, 3, {"root-1", "a"}, {"root-1", "z/y"}}};
  s.file_list = list;
  return s;
}

TEST(StoredSnapshot, WrittenFormsAreFrozen) {
  // These bytes are the saved copy and are compared byte for byte: their form is fixed.
  EXPECT_EQ(encode_stored_snapshot(full_record()),
            R"({"id":"20250301-102030.123-00112233aabbccdd","timestamp":"2025-03-01T10:20:30.123+00:00",)"
            R"("source_path":"C:\\Users\\Ann \"docs\"\n","source_root_details":[{"source_root_id":"root-1",)"
            R"("mode":16877,"mtime":-1},{"mode":0,"mtime":0}],"definition_id":"def-1","definition_name":)"
            "\"Daily / \u00e9t\u00e9\","
            R"("backup_kind":"differential","backup_set_id":"20250201-000000.000-0000000000000000",)"
            R"("parent_snapshot_id":"20250228-000000.000-0000000000000001","base_full_snapshot_id":)"
            R"("20250201-000000.000-0000000000000000","file_details_os":"windows","file_list":{"format":1,)"
            R"("entries":3,"files":2,"bytes":42,"roots":[{"id":"root-1","label":"Docs","path":"C:\\Users\\Ann"}],)"
            R"("parts":[{"hash":"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee","len":512,"entries":3,)"
            R"("first":{"root":"root-1","path":"a"},"last":{"root":"root-1","path":"z/y"}}]}})");
  StoredSnapshot bare;
  bare.id = "a";
  bare.timestamp = "t";
  bare.source_path = "p";
  bare.file_list = FileList{};
  EXPECT_EQ(encode_stored_snapshot(bare),
            R"({"id":"a","timestamp":"t","source_path":"p","backup_kind":"incremental","file_list":)"
            R"({"format":1,"entries":0,"files":0,"bytes":0,"parts":[]}})");

  auto back = parse_stored_snapshot(encode_stored_snapshot(full_record()));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, full_record());

  SnapshotMeta meta = summarize_snapshot(full_record());
  EXPECT_EQ(encode_snapshot_meta(meta),
            R"({"id":"20250301-102030.123-00112233aabbccdd","timestamp":"2025-03-01T10:20:30.123+00:00",)"
            R"("source_path":"C:\\Users\\Ann \"docs\"\n","definition_id":"def-1","definition_name":)"
            "\"Daily / \u00e9t\u00e9\","
            R"("backup_kind":"differential","backup_set_id":"20250201-000000.000-0000000000000000",)"
            R"("parent_snapshot_id":"20250228-000000.000-0000000000000001","base_full_snapshot_id":)"
            R"("20250201-000000.000-0000000000000000","file_count":2,"total_bytes":42})");
}

TEST(StoredSnapshot, HeaderPassesOverInlineItems) {
  struct Case {
    std::string entries;
    bool has_inline;
  };
  for (const auto& c : std::vector<Case>{{R"([{"path":"a","file_type":"dir","size":0,"mtime":0,"mode":0}])", true},
                                         {"5", true},
                                         {R"({"not":"a list"})", true},
                                         {"[]", true}}) {
    std::string input = "{" + kHead + R"(,"entries":)" + c.entries + "}";
    auto header = parse_stored_snapshot_header(input);
    ASSERT_TRUE(header) << input << ": " << header.error().text();
    EXPECT_EQ(header->has_inline_entries, c.has_inline);
    EXPECT_FALSE(header->record.entries.has_value());
    EXPECT_EQ(header->record.id, "20250301-102030.123");
  }
  // The full reading of a record whose entries are not a list fails.
  EXPECT_EQ(parse_stored_snapshot("{" + kHead + R"(,"entries":5})").error().text(),
            "invalid type: integer `5`, expected a sequence at line 1 column 108");

  auto listed = parse_stored_snapshot_header("{" + kHead + R"(,"file_list":)" + kList + R"(,"entries":null})");
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->has_inline_entries);
  EXPECT_TRUE(listed->record.file_list.has_value());

  EXPECT_EQ(parse_stored_snapshot_header("{" + kHead + R"(,"entries":[1,}})").error().text(),
            "expected value at line 1 column 111");
  EXPECT_EQ(parse_stored_snapshot_header("{" + kHead + R"(,"file_list":)" + kList + R"(,"entries":[]})").error().text(),
            kTwoListsOfFiles);
  EXPECT_EQ(parse_stored_snapshot_header("{" + kHead + "}").error().text(), kNoListOfFiles);
}

TEST(StoredSnapshot, HeaderFromAFile) {
  test::TempDir dir;
  std::string record = "{" + kHead + R"(,"entries":[)";
  for (int i = 0; i < 2000; ++i)
    record += (i ? "," : "") + std::string(R"({"path":"d)") + std::to_string(i) +
              R"(","file_type":"dir","size":0,"mtime":0,"mode":0})";
  record += R"(],"definition_id":"after the items"})";
  test::write_file(dir / "rec.json", record);
  auto header = parse_stored_snapshot_header_file(platform::default_file_system(), dir / "rec.json");
  ASSERT_TRUE(header) << header.error().text();
  EXPECT_TRUE(header->has_inline_entries);
  EXPECT_EQ(header->record.definition_id, "after the items");
  EXPECT_TRUE(parse_stored_snapshot_header_file(platform::default_file_system(), dir / "missing.json")
                  .error()
                  .is_io_kind(IoKind::NotFound));
}

TEST(SnapshotMeta, Forms) {
  const std::string five = R"({"id":"a","timestamp":"t","source_path":"p","file_count":1,"total_bytes":2})";
  const std::string written = R"({"id":"a","timestamp":"t","source_path":"p","backup_kind":"incremental","file_count":1,"total_bytes":2})";
  test::check_record_cases<SnapshotMeta>({
      {five, written},
      {R"({"id":"a","timestamp":"t","source_path":"p","definition_name":null,"file_count":1,"total_bytes":2,"x":1})",
       written},
      {"{" + kHead + R"(,"backup_kind":"full","file_list":)" + kList + "}", "missing field `file_count` at line 1 column 186"},
      {R"({"id":"a","timestamp":"t","source_path":"p","file_count":1})", "missing field `total_bytes` at line 1 column 59"},
      {R"({"id":"a","timestamp":"t","source_path":"p","file_count":-1,"total_bytes":2})",
       "invalid value: integer `-1`, expected u64 at line 1 column 59"},
      {R"({"id":"a","timestamp":"t","source_path":"p","file_count":1.5,"total_bytes":2})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 60"},
      {R"({"id":"a","timestamp":"t","source_path":"p","file_count":18446744073709551615,"total_bytes":2})",
       R"({"id":"a","timestamp":"t","source_path":"p","backup_kind":"incremental","file_count":18446744073709551615,"total_bytes":2})"},
      {R"(["a","t","p",null,null,"full",null,null,null,1])",
       "invalid length 10, expected struct SnapshotMeta with 11 elements at line 1 column 47"},
      {R"(["a","t","p",null,"n","full",null,"p2",null,1,2])",
       R"({"id":"a","timestamp":"t","source_path":"p","definition_name":"n","backup_kind":"full","parent_snapshot_id":"p2","file_count":1,"total_bytes":2})"},
  });
  auto meta = parse_snapshot_meta(five + "\n");
  ASSERT_TRUE(meta);
  EXPECT_EQ(encode_snapshot_meta(*meta), written);
}

TEST(SnapshotMeta, SummaryOfInlineItems) {
  StoredSnapshot s;
  s.entries.emplace();
  ManifestEntry dir;
  dir.file_type = FileType::Dir;
  dir.size = 100;
  ManifestEntry big;
  big.size = UINT64_MAX - 1;
  ManifestEntry small;
  small.size = 5;
  *s.entries = {dir, big, small};
  SnapshotMeta m = summarize_snapshot(s);
  EXPECT_EQ(m.file_count, 2u);
  EXPECT_EQ(m.total_bytes, UINT64_MAX);
}

TEST(SnapshotIdentity, NewIdentifiers) {
  // 2025-03-01T10:20:30.123456789Z
  auto id = new_snapshot_id(1740824430123456789);
  ASSERT_TRUE(id);
  EXPECT_TRUE(std::regex_match(*id, std::regex("20250301-102030\\.123-[0-9a-f]{16}"))) << *id;
  EXPECT_TRUE(is_portable_snapshot_id(*id));
  EXPECT_NE(*id, *new_snapshot_id(1740824430123456789));
  EXPECT_FALSE(new_snapshot_id(0, bk::test::FailingRandom(EIO)));
}

TEST(SnapshotIdentity, PortableIdentifiers) {
  for (const std::string& ok : std::vector<std::string>{"a", "20250301-102030.123", "A._-z9", std::string(255, 'x')}) EXPECT_TRUE(is_portable_snapshot_id(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a b", "é", std::string(256, 'x'), "a\\b"})
    EXPECT_FALSE(is_portable_snapshot_id(bad)) << bad;
}

TEST(SnapshotIdentity, ChecksAfterReading) {
  struct Case {
    void (*change)(StoredSnapshot&);
    std::string expected;
  };
  std::vector<Case> cases = {
      {[](StoredSnapshot&) {}, ""},
      {[](StoredSnapshot& s) { s.id = "a/b"; }, "snapshot has invalid identity \"a/b\": expected a portable filename-safe id"},
      {[](StoredSnapshot& s) { s.timestamp = "yesterday"; },
       "snapshot 20250301-102030.123-00112233aabbccdd has an invalid RFC3339 timestamp \"yesterday\": not an RFC 3339 "
       "date and time"},
      {[](StoredSnapshot& s) { s.timestamp = "2262-04-11T23:47:17Z"; },
       "snapshot 20250301-102030.123-00112233aabbccdd has an invalid RFC3339 timestamp \"2262-04-11T23:47:17Z\": not "
       "an RFC 3339 date and time"},
      {[](StoredSnapshot& s) { s.backup_set_id = ".."; },
       "snapshot 20250301-102030.123-00112233aabbccdd has an invalid backup set identity \"..\""},
      {[](StoredSnapshot& s) { s.parent_snapshot_id = ""; },
       "snapshot 20250301-102030.123-00112233aabbccdd has an invalid parent snapshot identity \"\""},
      {[](StoredSnapshot& s) { s.base_full_snapshot_id = "x y"; },
       "snapshot 20250301-102030.123-00112233aabbccdd has an invalid base full snapshot identity \"x y\""},
      {[](StoredSnapshot& s) { s.parent_snapshot_id = s.id; },
       "snapshot 20250301-102030.123-00112233aabbccdd cannot name itself as its parent snapshot"},
      {[](StoredSnapshot& s) { s.file_list->entries = 4; },
       "restore point 20250301-102030.123-00112233aabbccdd could not be read: its record counts its entries wrongly"},
  };
  for (const auto& c : cases) {
    StoredSnapshot s = full_record();
    c.change(s);
    auto result = validate_stored_snapshot(s);
    EXPECT_EQ(result ? std::string() : result.error().to_string(), c.expected);
  }
  SnapshotMeta meta = summarize_snapshot(full_record());
  EXPECT_TRUE(validate_snapshot_meta(meta));
  meta.parent_snapshot_id = meta.id;
  EXPECT_FALSE(validate_snapshot_meta(meta));
}

TEST(SnapshotIdentity, ParentChainsThatComeBackAreRefused) {
  std::map<std::string, std::string> parents;
  ParentLookup lookup = [&](std::string_view id) -> Result<std::optional<std::string>> {
    auto it = parents.find(std::string(id));
    if (it == parents.end()) return std::optional<std::string>();
    if (it->second == "!") return fail_other("record unreadable");
    return std::optional<std::string>(it->second);
  };
  parents = {{"c", "b"}, {"b", "a"}};
  EXPECT_TRUE(check_parent_chain("c", lookup));
  parents = {{"a", "b"}, {"b", "a"}};
  auto loop = check_parent_chain("a", lookup);
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().to_string(), "restore point a has a chain of earlier restore points that comes back to a");
  EXPECT_TRUE(loop.error().is_user(ErrorKind::RepoCorrupt));
  parents = {{"d", "c"}, {"c", "b"}, {"b", "c"}};
  EXPECT_EQ(check_parent_chain("d", lookup).error().to_string(),
            "restore point d has a chain of earlier restore points that comes back to c");
  parents = {{"a", "a"}};
  EXPECT_FALSE(check_parent_chain("a", lookup));
  parents = {{"a", "!"}};
  EXPECT_EQ(check_parent_chain("a", lookup).error().to_string(), "record unreadable");
}

}  // namespace
}  // namespace bk::snapshot

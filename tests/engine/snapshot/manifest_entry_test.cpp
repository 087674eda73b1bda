// Manifest entries: their form in both shapes, the entry rules with their
// messages, reading single rows, walking inline entries and building the rows
// of a file list.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/snapshot/manifest_entry_check.hpp"
#include "engine/snapshot/manifest_entry_io.hpp"
#include "support/record_cases.hpp"
#include "support/temp_dir.hpp"

namespace bk::snapshot {
namespace {

using test::check_record_cases;

const std::string kHash(64, 'a');
const std::string kDir = R"({"path":"d","file_type":"dir","size":0,"mtime":0,"mode":16877,"hash":null})";

TEST(ManifestEntry, ObjectForm) {
  check_record_cases<ManifestEntry>({
      {R"({"path":"d","file_type":"dir","size":0,"mtime":0,"mode":16877})", kDir},
      {R"({"mode":16877,"mtime":0,"size":0,"file_type":"Dir","path":"d","later":{"x":null}})", kDir},
      {R"({"path":"d","file_type":"dir","size":0,"mtime":0,"mode":16877,"mtime_ns":null,"created_at":null,)"
       R"("hash":null,"details":null,"chunks":null,"cloud_placeholder":null,"ntfs_security_descriptor":null})",
       kDir},
      {R"({"source_root_id":"r1","source_root_label":"Docs","source_root_path":"C:\\Users\\a","path":"x/y.txt",)"
       R"("file_type":"File","size":3,"mtime":-1,"mtime_ns":4294967295,"created_at":-5,"mode":33188,"hash":")" +
           kHash +
           R"(","ntfs_security_descriptor":"O:BA","cloud_placeholder":{"path":"x/y.txt","provider":"OneDrive",)"
           R"("reason":"r"},"chunks":[{"hash":")" +
           kHash + R"(","len":3,"extra":1}],"details":{},"details_unknown":true})",
       R"({"source_root_id":"r1","source_root_label":"Docs","source_root_path":"C:\\Users\\a","path":"x/y.txt",)"
       R"("file_type":"file","size":3,"mtime":-1,"mtime_ns":4294967295,"created_at":-5,"mode":33188,"hash":")" +
           kHash +
           R"(","ntfs_security_descriptor":"O:BA","cloud_placeholder":{"path":"x/y.txt","provider":"OneDrive",)"
           R"("reason":"r"},"chunks":[{"hash":")" +
           kHash + R"(","len":3}],"details":{},"details_unknown":true})"},
      {R"({"path":"f","file_type":"file","size":0,"mtime":0,"mode":0,"chunks":[],"details_unknown":false})",
       R"({"path":"f","file_type":"file","size":0,"mtime":0,"mode":0,"hash":null,"chunks":[]})"},
      {R"({"path":"d","file_type":"FILE","size":0,"mtime":0,"mode":0})",
       "unknown variant `FILE`, expected one of `File`, `file`, `Dir`, `dir`, `Symlink`, `symlink` at line 1 column 30"},
      {R"({"path":"d","file_type":"directory","size":0,"mtime":0,"mode":0})",
       "unknown variant `directory`, expected one of `File`, `file`, `Dir`, `dir`, `Symlink`, `symlink` at line 1 column 35"},
      {R"({"path":"d","file_type":"dir","size":-1,"mtime":0,"mode":0})",
       "invalid value: integer `-1`, expected u64 at line 1 column 39"},
      {R"({"path":"d","file_type":"dir","size":1.5,"mtime":0,"mode":0})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 40"},
      {R"({"path":"d","file_type":"dir","size":"5","mtime":0,"mode":0})",
       "invalid type: string \"5\", expected u64 at line 1 column 40"},
      {R"({"path":"d","file_type":"dir","size":0,"mtime":0,"mode":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 66"},
      {R"({"path":"d","file_type":"dir","size":0,"mtime":0,"mode":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 58"},
      {R"({"path":"d","file_type":"dir","size":0,"mtime":0,"mtime_ns":4294967296,"mode":0})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 70"},
      {R"({"path":"d","file_type":"dir","size":0,"mtime":0,"mode":0,"details_unknown":null})",
       "invalid type: null, expected a boolean at line 1 column 80"},
      {R"({"path":"d","file_type":"dir","size":0,"mtime":0})", "missing field `mode` at line 1 column 49"},
      {R"({"path":"d","size":0,"mtime":0,"mode":0})", "missing field `file_type` at line 1 column 40"},
      {R"({"path":"d","path":"e","file_type":"dir","size":0,"mtime":0,"mode":0})",
       "duplicate field `path` at line 1 column 18"},
      {R"({"path":"f","file_type":"file","size":0,"mtime":0,"mode":0,"cloud_placeholder":{"path":"f","provider":"p"}})",
       "missing field `reason` at line 1 column 106"},
      {R"({"path":"f","file_type":"file","size":0,"mtime":0,"mode":0,"chunks":[{"hash":"h","len":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 97"},
      {R"({"path":"f","file_type":"file","size":0,"mtime":0,"mode":0,"chunks":[["h"]]})",
       "invalid length 1, expected struct ChunkRef with 2 elements at line 1 column 74"},
  });
}

TEST(ManifestEntry, ArrayForm) {
  const std::string eleven = R"([null,null,null,"d","dir",0,0,null,null,16877,null])";
  check_record_cases<ManifestEntry>({
      {eleven, kDir},
      {R"([null,null,null,"d","dir",0,0,null,null,16877])",
       "invalid length 10, expected struct ManifestEntry with 16 elements at line 1 column 46"},
      {R"([null,null,"d"])", "invalid length 3, expected struct ManifestEntry with 16 elements at line 1 column 15"},
      {R"([null,null,null,"d","dir",0,0,null,null,16877,null,null,null,null,null,false])", kDir},
      {R"([null,null,null,"d","dir",0,0,null,null,16877,null,null,null,null,null,false,1])",
       "trailing characters at line 1 column 78"},
  });
}

TEST(ManifestEntry, SpoolRows) {
  auto row = read_manifest_entry(kDir + " \n");
  ASSERT_TRUE(row) << row.error().text();
  EXPECT_EQ(row->path, "d");
  std::string written;
  write_manifest_entry(written, *row);
  EXPECT_EQ(written, kDir);
  EXPECT_EQ(read_manifest_entry(kDir + " " + kDir).error().text(), "trailing characters at line 1 column 76");

  auto list = read_manifest_entries("[" + kDir + "," + kDir + "]");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(read_manifest_entries("[" + kDir + R"(,{"path":"x"}])").error().text(),
            "missing field `file_type` at line 1 column 88");
}

ManifestEntry file_entry(std::string path, std::uint64_t size, std::vector<std::uint32_t> chunk_lens) {
  ManifestEntry e;
  e.path = std::move(path);
  e.file_type = FileType::File;
  e.size = size;
  e.hash = kHash;
  if (!chunk_lens.empty() || size == 0) {
    e.chunks.emplace();
    for (auto len : chunk_lens) e.chunks->push_back({kHash, len});
  }
  return e;
}

TEST(ManifestEntryCheck, RulesInOrder) {
  struct Case {
    ManifestEntry entry;
    std::string expected;  // "" passes
    bool needs_update = false;
  };
  ManifestEntry dir_with_hash;
  dir_with_hash.path = "d";
  dir_with_hash.file_type = FileType::Dir;
  dir_with_hash.hash = kHash;
  ManifestEntry link_with_chunks = dir_with_hash;
  link_with_chunks.file_type = FileType::Symlink;
  link_with_chunks.hash.reset();
  link_with_chunks.chunks.emplace();
  ManifestEntry plain_dir;
  plain_dir.path = "a/b";
  plain_dir.file_type = FileType::Dir;
  ManifestEntry no_hash = file_entry("f", 1, {1});
  no_hash.hash.reset();
  ManifestEntry upper = file_entry("f", 1, {1});
  upper.hash = std::string(64, 'A');
  ManifestEntry bad_chunk = file_entry("f", 1, {1});
  (*bad_chunk.chunks)[0].hash = "abc";
  ManifestEntry no_chunks = file_entry("f", 9, {});

  std::vector<Case> cases = {
      {plain_dir, ""},
      {no_chunks, ""},
      {file_entry("f", 0, {}), ""},
      {file_entry("f", 0, {0}), ""},
      {file_entry("f", 4, {2, 2, 0}), "snapshot S entry f contains an empty chunk"},
      {file_entry("f", 4194305, {4194304, 1}), ""},
      {file_entry("", 0, {}), "snapshot S entry path  is not a safe relative path"},
      {file_entry("a//b", 0, {}), "snapshot S entry path a//b is not a safe relative path"},
      {file_entry("a/../b", 0, {}), "snapshot S entry path a/../b is not a safe relative path"},
      {file_entry("./a", 0, {}), "snapshot S entry path ./a is not a safe relative path"},
      {file_entry("/a", 0, {}), "snapshot S entry path /a is not a safe relative path"},
      {file_entry("a/", 0, {}), "snapshot S entry path a/ is not a safe relative path"},
      {file_entry(std::string("a\0b", 3), 0, {}), std::string("snapshot S entry path a\0b is not a safe relative path", 53)},
      {dir_with_hash, "snapshot S entry d is not a file but declares file content"},
      {link_with_chunks, "snapshot S entry d is not a file but declares file content"},
      {no_hash, "snapshot S file entry f is missing its whole-file BLAKE3 hash"},
      {upper, "snapshot S entry f has a noncanonical whole-file BLAKE3 hash"},
      {bad_chunk, "snapshot S entry f has a noncanonical chunk BLAKE3 hash"},
      {file_entry("f", 4194305, {4194305}), "snapshot S entry f declares chunk length 4194305 above this version's maximum",
       true},
      {file_entry("f", 5, {2, 2}), "snapshot S entry f declares 5 bytes but its chunks contain 4"},
  };
  for (const auto& c : cases) {
    std::uint64_t total = 0;
    auto result = validate_manifest_entry("S", c.entry, total);
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << c.entry.path << ": " << result.error().to_string();
      continue;
    }
    ASSERT_FALSE(result) << c.expected;
    EXPECT_EQ(result.error().to_string(), c.expected);
    EXPECT_EQ(result.error().is_user(ErrorKind::NeedsUpdate), c.needs_update) << c.expected;
  }
}

TEST(ManifestEntryCheck, RunningTotalOfFileBytes) {
  std::uint64_t total = 0;
  ASSERT_TRUE(validate_manifest_entry("S", file_entry("a", 10, {}), total));
  ManifestEntry dir;
  dir.path = "d";
  dir.file_type = FileType::Dir;
  dir.size = 4096;
  ASSERT_TRUE(validate_manifest_entry("S", dir, total));
  EXPECT_EQ(total, 10u);
  total = std::numeric_limits<std::uint64_t>::max() - 9;
  EXPECT_TRUE(validate_manifest_entry("S", file_entry("b", 9, {}), total));
  EXPECT_EQ(validate_manifest_entry("S", file_entry("c", 1, {}), total).error().to_string(),
            "snapshot S declares more total file bytes than the repository format can represent");
}

std::string inline_record(const std::vector<std::string>& rows) {
  std::string out = R"({"id":"x","skip":{"entries":[1]},"entries":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + rows[i];
  return out + R"(],"after":[{"deep":true}]})";
}

std::string dir_row(const std::string& path) {
  return R"({"path":")" + path + R"(","file_type":"dir","size":0,"mtime":0,"mode":0})";
}

TEST(WalkRecordEntries, VisitsEachEntryInOrder) {
  std::vector<std::string> seen;
  auto walked = walk_record_entries(inline_record({dir_row("a"), dir_row("b"), dir_row("c")}),
                                    [&](ManifestEntry&& e) -> Result<VisitStep> {
                                      seen.push_back(e.path);
                                      return VisitStep::Continue;
                                    });
  ASSERT_TRUE(walked) << walked.error().text();
  EXPECT_EQ(*walked, WalkEnd::Finished);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(WalkRecordEntries, StopAndVisitorErrorEndTheWalkAtOnce) {
  // The second element is damaged: a walk that stops after the first never reads it.
  std::string record = inline_record({dir_row("a"), R"({"path":"b"})"});
  int visits = 0;
  auto stopped = walk_record_entries(record, [&](ManifestEntry&&) -> Result<VisitStep> {
    ++visits;
    return VisitStep::Stop;
  });
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, WalkEnd::Stopped);
  EXPECT_EQ(visits, 1);

  auto failed = walk_record_entries(record, [&](ManifestEntry&&) -> Result<VisitStep> {
    return fail_other("the visitor gave up");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "the visitor gave up");

  auto damaged = walk_record_entries(record, [&](ManifestEntry&&) -> Result<VisitStep> { return VisitStep::Continue; });
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text(), "missing field `file_type` at line 1 column 115");
}

TEST(WalkRecordEntries, Shapes) {
  auto never = [](ManifestEntry&&) -> Result<VisitStep> { return fail_other("visited"); };
  struct Case {
    std::string input;
    std::string expected;
  };
  std::vector<Case> cases = {
      {R"({"id":"x","file_list":{"parts":[]}})", "finished"},
      {R"({"entries":[]} )", "finished"},
      {R"([1])", "json error: invalid type: sequence, expected a restore point record at line 1 column 0"},
      {R"({"entries":5})", "json error: invalid type: integer `5`, expected a list of files at line 1 column 12"},
      {R"({"entries":null})", "json error: invalid type: null, expected a list of files at line 1 column 15"},
      {R"({"entries":[],"entries":[]})", "json error: duplicate field `entries` at line 1 column 23"},
      {R"({"entries":[]} x)", "json error: trailing characters at line 1 column 16"},
  };
  for (const auto& c : cases) {
    auto walked = walk_record_entries(c.input, never);
    EXPECT_EQ(walked ? std::string("finished") : walked.error().to_string(), c.expected) << c.input;
  }
}

TEST(WalkRecordEntries, FromAFile) {
  test::TempDir dir;
  test::write_file(dir / "rec.json", inline_record({dir_row("a"), dir_row("b")}));
  int visits = 0;
  auto walked = walk_record_entries_in_file(platform::default_file_system(), dir / "rec.json",
                                            [&](ManifestEntry&&) -> Result<VisitStep> {
                                              ++visits;
                                              return VisitStep::Continue;
                                            });
  ASSERT_TRUE(walked);
  EXPECT_EQ(visits, 2);
  auto missing = walk_record_entries_in_file(platform::default_file_system(), dir / "nope.json",
                                             [&](ManifestEntry&&) -> Result<VisitStep> { return VisitStep::Continue; });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_io_kind(IoKind::NotFound));
}

TEST(FileListRows, ArrayTextAndSaturatingCounts) {
  FileListRows rows;
  EXPECT_EQ(FileListRows{}.take(), "[]");
  ManifestEntry dir;
  dir.path = "d";
  dir.file_type = FileType::Dir;
  dir.size = 7;
  rows.append(dir);
  rows.append(file_entry("d/a", std::numeric_limits<std::uint64_t>::max() - 1, {}));
  rows.append(file_entry("d/b", 5, {}));
  EXPECT_EQ(rows.entries, 3u);
  EXPECT_EQ(rows.files, 2u);
  EXPECT_EQ(rows.file_bytes, std::numeric_limits<std::uint64_t>::max());
  std::string text = rows.take();
  auto back = read_manifest_entries(text);
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[2].path, "d/b");
  EXPECT_EQ(text.substr(0, 2), "[{");
}

}  // namespace
}  // namespace bk::snapshot

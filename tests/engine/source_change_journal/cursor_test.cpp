// Change-journal cursors: strict forms, the array form, the saving rule and
// the pretty file.

#include <gtest/gtest.h>

#include "engine/source_change_journal/cursor.hpp"
#include "support/record_cases.hpp"

namespace bk::source_change_journal {
namespace {

using test::check_record_cases;

const std::string kId(64, 'f');
const std::string kBase = R"({"version":1,"platform":"windows","kind":"windows_usn_journal","source_identity_hash":")" + kId + R"(")";

TEST(Cursor, Forms) {
  check_record_cases<SourceChangeJournalCursor>({
      {kBase + R"(,"position":5})", kBase + R"(,"position":5})"},
      {kBase + R"(,"journal_identity":null,"position":5,"last_record":null})", kBase + R"(,"position":5})"},
      {kBase + R"(,"journal_identity":18446744073709551615,"position":0,"last_record":{"timestamp":-1,"file_reference":18446744073709551615,"usn":18446744073709551615}})",
       kBase + R"(,"journal_identity":18446744073709551615,"position":0,"last_record":{"usn":18446744073709551615,"file_reference":18446744073709551615,"timestamp":-1}})"},
      {kBase + R"(,"position":5,"newer":true})",
       "unknown field `newer`, expected one of `version`, `platform`, `kind`, `source_identity_hash`, "
       "`journal_identity`, `position`, `last_record` at line 1 column 173"},
      {kBase + R"(,"position":5,"last_record":{"usn":1,"file_reference":2,"timestamp":3,"reason":"x"}})",
       "unknown field `reason`, expected one of `usn`, `file_reference`, `timestamp` at line 1 column 230"},
      {kBase + R"(,"position":5,"last_record":{"usn":-1,"file_reference":2,"timestamp":3}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 189"},
      {kBase + R"(,"position":5,"last_record":{"usn":1,"file_reference":2,"timestamp":9223372036854775808}})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 239"},
      {kBase + R"(,"position":5,"last_record":{"usn":1,"file_reference":2}})",
       "missing field `timestamp` at line 1 column 208"},
      {R"({"version":1,"platform":"Windows","kind":"windows_usn_journal","source_identity_hash":"x","position":0})",
       "unknown variant `Windows`, expected one of `macos`, `linux`, `windows`, `other` at line 1 column 33"},
      {R"({"version":1,"platform":"linux","kind":"Linux_Inotify","source_identity_hash":"x","position":0})",
       "unknown variant `Linux_Inotify`, expected one of `macos_fsevents`, `windows_usn_journal`, `linux_inotify`, "
       "`disabled_network_source`, `unsupported_platform` at line 1 column 54"},
      {R"({"version":4294967296,"platform":"linux","kind":"linux_inotify","source_identity_hash":"x","position":0})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"version":1,"platform":"linux","kind":"linux_inotify","source_identity_hash":"x"})",
       "missing field `position` at line 1 column 82"},
      {R"({"version":1,"platform":"linux","kind":"linux_inotify","source_identity_hash":"x","position":1,"position":2})",
       "duplicate field `position` at line 1 column 105"},
      {R"([1,"macos","macos_fsevents","x",null,7])",
       R"({"version":1,"platform":"macos","kind":"macos_fsevents","source_identity_hash":"x","position":7})"},
      {R"([1,"macos","macos_fsevents","x",null,7,[1,2,3]])",
       R"({"version":1,"platform":"macos","kind":"macos_fsevents","source_identity_hash":"x","position":7,"last_record":{"usn":1,"file_reference":2,"timestamp":3}})"},
      {R"([1,"macos","macos_fsevents","x",7])",
       "invalid length 5, expected struct SourceChangeJournalCursor with 7 elements at line 1 column 34"},
      {R"([1,"macos","macos_fsevents","x",null,7,[1,2]])",
       "invalid length 2, expected struct SourceChangeJournalRecordFingerprint with 3 elements at line 1 column 44"},
  });
}

TEST(Cursor, SavedFileAndRule) {
  SourceChangeJournalCursor cursor;
  cursor.platform = SourceChangePlatform::Windows;
  cursor.kind = SourceChangeTriggerKind::WindowsUsnJournal;
  cursor.source_identity_hash = kId;
  cursor.journal_identity = 9;
  cursor.position = 42;
  cursor.last_record = SourceChangeJournalRecordFingerprint{41, 7, -1};
  auto text = encode_cursor_file(cursor);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"version\": 1,\n  \"platform\": \"windows\",\n  \"kind\": \"windows_usn_journal\",\n"
                   "  \"source_identity_hash\": \"" + kId + "\",\n  \"journal_identity\": 9,\n  \"position\": 42,\n"
                   "  \"last_record\": {\n    \"usn\": 41,\n    \"file_reference\": 7,\n    \"timestamp\": -1\n  }\n}");
  auto back = parse_cursor_file(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cursor);

  for (auto change : {+[](SourceChangeJournalCursor& c) { c.version = 2; },
                      +[](SourceChangeJournalCursor& c) { c.source_identity_hash = std::string(64, 'F'); },
                      +[](SourceChangeJournalCursor& c) { c.source_identity_hash = "abc"; }}) {
    SourceChangeJournalCursor bad = cursor;
    change(bad);
    auto refused = encode_cursor_file(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "source change cursor has unsupported or unsafe metadata");
  }
}

TEST(ChangeKinds, ScanStatusNames) {
  EXPECT_EQ(record::to_json(std::vector<SourceChangeScanStatus>{SourceChangeScanStatus::CursorSeeded, SourceChangeScanStatus::Hinted,
                                                        SourceChangeScanStatus::FullScanFallback,
                                                        SourceChangeScanStatus::Unavailable}),
            R"(["cursor_seeded","hinted","full_scan_fallback","unavailable"])");
}

}  // namespace
}  // namespace bk::source_change_journal

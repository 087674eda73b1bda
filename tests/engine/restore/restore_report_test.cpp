// File restore reports: the frozen compact form, the choice of the entries
// the stored copy keeps, and storing it plain or sealed, never in the clear in
// an encrypted repository.

#include <gtest/gtest.h>

#include "engine/backend/memory_backend.hpp"
#include "engine/backend/storage_helpers.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/record/record.hpp"
#include "engine/restore/restore_report.hpp"
#include "engine/store/key_rules.hpp"
#include "engine/store/repo_store.hpp"
#include "support/byte_text.hpp"
#include "support/test_context.hpp"

namespace bk::restore {
namespace {

using A = RestoreItemAction;

RestoreEntryResult entry(std::string path, A action, bool written) {
  RestoreEntryResult e;
  e.path = std::move(path);
  e.target_path = "T/" + e.path;
  e.action = action;
  e.written = written;
  return e;
}

FileRestoreReport small_report() {
  FileRestoreReport r;
  r.id = restore_report_id(1740824430123456789);
  r.snapshot_id = "20250301-102030.123";
  r.item_path = "docs";
  r.item_paths = {"docs"};
  r.target_kind = RestoreTargetKind::NewLocation;
  r.target_root = "D:\\Restore";
  r.replacement_policy = RestoreReplacementPolicy::KeepBoth;
  r.started_at = "2025-03-01T10:20:30.123+00:00";
  r.completed_at = "2025-03-01T10:20:31+00:00";
  r.files_written = 1;
  r.bytes_written = 3;
  RestoreEntryResult e = entry("docs/a.txt", A::CreateFile, true);
  e.source_root_id = "r1";
  e.bytes = 3;
  e.snapshot_mtime = -1;
  e.diff_status = RestoreDiffStatus::TargetMissing;
  r.entries = {e};
  return r;
}

TEST(FileRestoreReport, CompactFormIsFrozen) {
  FileRestoreReport r = small_report();
  EXPECT_EQ(r.id, "restore-20250301-102030.123");
  EXPECT_EQ(r.id.size(), 27u);
  EXPECT_EQ(serialize_restore_report(r),
            R"({"id":"restore-20250301-102030.123","snapshot_id":"20250301-102030.123","item_path":"docs",)"
            R"("item_paths":["docs"],"target_kind":"new_location","target_root":"D:\\Restore","replacement_policy":)"
            R"("keep_both","parent_folder_mode":"full_hierarchy","restore_file_metadata":false,)"
            R"("restore_folder_metadata":false,"restore_ntfs_permissions":false,"cancelled":false,"failed":false,)"
            R"("files_failed":0,"started_at":"2025-03-01T10:20:30.123+00:00","completed_at":)"
            R"("2025-03-01T10:20:31+00:00","files_written":1,"files_skipped_existing":0,"files_skipped_unchanged":0,)"
            R"("files_skipped_unsupported_name":0,"files_not_attempted":0,"dirs_processed":0,"file_metadata_restored":0,)"
            R"("folder_metadata_restored":0,"folder_creation_metadata_restored":0,"folder_creation_metadata_missing":0,)"
            R"("folder_creation_metadata_unavailable":false,"ntfs_permissions_restored":0,"ntfs_permissions_missing":0,)"
            R"("ntfs_permissions_unavailable":false,"symlinks_skipped":0,"links_restored":0,"links_unchanged":0,)"
            R"("links_kept":0,"missing_objects":0,"unsafe_paths":0,"cloud_placeholder_restore":{"file_count":0,)"
            R"("marker_file_count":0,"materialized_file_count":0,"bytes":0,"providers":[],"entries":[]},)"
            R"("bytes_written":3,"warnings":[],"entries":[{"source_root_id":"r1","source_root_label":null,)"
            R"("source_root_path":null,"path":"docs/a.txt","target_path":"T/docs/a.txt","action":"create_file",)"
            R"("written":true,"bytes":3,"snapshot_mtime":-1,"target_size":null,"target_mtime":null,"size_delta":null,)"
            R"("mtime_delta_seconds":null,"snapshot_hash":null,"target_hash":null,"content_matches":null,)"
            R"("content_compare_error":null,"diff_status":"target_missing"}],"entries_left_out":0,"report_path":""})");

  r.failed = true;
  r.failure_message = "The destination went away.";
  r.entries[0].cloud_placeholder =
      CloudPlaceholderRestoreEntry{"a", "T/a", "OneDrive", "Online-only file", 9, RestorePlaceholderSemantics::MaterializedOriginal};
  std::string text = serialize_restore_report(r);
  EXPECT_NE(text.find(R"("files_failed":0,"failure_message":"The destination went away.","started_at")"), std::string::npos);
  EXPECT_NE(text.find(R"("diff_status":"target_missing","cloud_placeholder":{"path":"a","target_path":"T/a",)"
                      R"("provider":"OneDrive","reason":"Online-only file","bytes":9,"semantics":"materialized_original"}})"),
            std::string::npos);
  auto back = record::from_json<FileRestoreReport>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, r);
}

struct Mix {
  std::size_t problems, skipped, written;
};

std::vector<RestoreEntryResult> mix(Mix m) {
  std::vector<RestoreEntryResult> out;
  // Interleaved, so that the groups' own order is what counts.
  for (std::size_t i = 0; i < std::max({m.problems, m.skipped, m.written}); ++i) {
    if (i < m.problems) out.push_back(entry("p" + std::to_string(i), i % 2 ? A::MissingObject : A::CreateFile, false));
    if (i < m.skipped) out.push_back(entry("s" + std::to_string(i), i % 2 ? A::SkipExisting : A::SkipSymlink, true));
    if (i < m.written) out.push_back(entry("w" + std::to_string(i), i % 2 ? A::CreateDirectory : A::OverwriteExisting, true));
  }
  return out;
}

TEST(FileRestoreReport, StoredEntriesKeepProblemsFirst) {
  struct Case {
    Mix input;
    Mix kept;
  };
  std::vector<Case> cases = {
      {{0, 0, 200}, {0, 0, 200}},     {{0, 1, 200}, {0, 1, 199}},     {{300, 0, 0}, {200, 0, 0}},
      {{10, 500, 500}, {10, 50, 140}}, {{150, 20, 500}, {100, 20, 80}}, {{10, 30, 210}, {10, 30, 160}},
      {{150, 0, 150}, {100, 0, 100}},  {{500, 0, 0}, {200, 0, 0}},     {{0, 300, 1}, {0, 199, 1}},
  };
  for (const auto& c : cases) {
    auto entries = mix(c.input);
    auto chosen = select_report_entries(entries);
    std::string label = fmt::format("{}/{}/{}", c.input.problems, c.input.skipped, c.input.written);
    ASSERT_EQ(chosen.size(), std::min<std::size_t>(entries.size(), 200)) << label;
    if (entries.size() <= 200) {
      for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ(chosen[i], i);
      continue;
    }
    // Problems first, then skipped items, then written changes, each as a prefix of its group.
    std::string expected;
    for (std::size_t i = 0; i < c.kept.problems; ++i) expected += "p" + std::to_string(i) + " ";
    for (std::size_t i = 0; i < c.kept.skipped; ++i) expected += "s" + std::to_string(i) + " ";
    for (std::size_t i = 0; i < c.kept.written; ++i) expected += "w" + std::to_string(i) + " ";
    std::string got;
    for (auto i : chosen) got += entries[i].path + " ";
    EXPECT_EQ(got, expected) << label;
  }
  // Missing content is a problem whether or not anything was written; a folder always a written change.
  std::vector<RestoreEntryResult> odd(150, entry("w", A::CreateDirectory, false));
  odd.push_back(entry("m", A::MissingObject, true));
  odd.insert(odd.end(), 100, entry("s", A::SkipUnchanged, false));
  auto chosen = select_report_entries(odd);
  EXPECT_EQ(odd[chosen[0]].path, "m");
  EXPECT_EQ(odd[chosen[1]].path, "s");
}

TEST(FileRestoreReport, SavedCopyIsCutAndTheReportKeepsEverything) {
  FileRestoreReport r = small_report();
  r.entries = mix({10, 30, 210});
  std::string key, stored;
  ASSERT_TRUE(save_restore_report_with(r, "/repos/pc", [&](std::string_view k, std::string_view bytes) -> Status {
    key = k;
    stored = bytes;
    return {};
  }));
  EXPECT_EQ(key, "restore-reports/restore-20250301-102030.123.json");
  EXPECT_EQ(r.report_path, "/repos/pc/restore-reports/restore-20250301-102030.123.json");
  EXPECT_EQ(r.entries.size(), 250u);
  EXPECT_EQ(r.entries_left_out, 0u);
  auto copy = record::from_json<FileRestoreReport>(stored);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->entries.size(), 200u);
  EXPECT_EQ(copy->entries_left_out, 50u);
  EXPECT_EQ(copy->report_path, r.report_path);

  auto refused = save_restore_report_with(r, "/repos/pc", [](std::string_view, std::string_view) -> Status {
    return fail_other("disk full");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "disk full");
  EXPECT_EQ(r.report_path, "");
  EXPECT_EQ(r.entries.size(), 250u);
}

using bk::test::text_of;

TEST(FileRestoreReport, StoredSealedInAnEncryptedRepositoryAndNeverInTheClear) {
  auto context = bk::test::make_test_context();
  const std::string key = "restore-reports/restore-20250301-102030.123.json";
  {
    auto memory = backend::new_memory_backend();
    store::RepoStore plain(*context, memory);
    FileRestoreReport r = small_report();
    ASSERT_TRUE(save_restore_report(r, plain, false, "/repo"));
    auto stored = backend::read_whole(*memory, key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(text_of(*stored).substr(0, 7), "{\"id\":\"");
  }
  std::array<std::uint8_t, 32> raw{};
  raw[3] = 9;
  auto keys = std::make_shared<const crypto::RepositoryKeys>(crypto::derive_repository_subkeys(
      crypto::Key32(std::span<const std::uint8_t, 32>(raw)), "0123456789abcdef0123456789abcdef"));
  {
    auto memory = backend::new_memory_backend();
    store::RepoStore sealed(*context, memory);
    sealed.keys = keys;
    FileRestoreReport r = small_report();
    ASSERT_TRUE(save_restore_report(r, sealed, true, "/repo"));
    std::string stored = text_of(*backend::read_whole(*memory, key));
    EXPECT_EQ(stored.substr(0, 4), "FWE1");
    EXPECT_EQ(stored.find("docs/a.txt"), std::string::npos);
    auto opened = store::read_sealed_repository_object(sealed, key, store::classify_durable_key(key));
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(text_of(*opened), serialize_restore_report(small_report()).replace(
                                    serialize_restore_report(small_report()).find(R"("report_path":"")"),
                                    std::string(R"("report_path":"")").size(),
                                    R"("report_path":"/repo/restore-reports/restore-20250301-102030.123.json")"));
  }
  {
    auto memory = backend::new_memory_backend();
    store::RepoStore locked(*context, memory);
    FileRestoreReport r = small_report();
    auto refused = save_restore_report(r, locked, true, "/repo");
    ASSERT_FALSE(refused);
    EXPECT_EQ(r.report_path, "");
    EXPECT_FALSE(backend::read_whole(*memory, key));
  }
}

TEST(FileRestoreReport, Texts) {
  EXPECT_EQ(restore_outcome_reason(A::MissingObject), "The restore point referenced content that was unavailable.");
  EXPECT_EQ(restore_outcome_reason(A::UnsafePath), "Skipped because the path would escape the restore target.");
  EXPECT_EQ(restore_stopped_early_message(10, 5, 2, 7),
            "Restore stopped early: 5 restored, 2 couldn\u2019t be restored, 3 not restored. No half-written file was "
            "left behind.");
  EXPECT_EQ(restore_stopped_early_message(3, 1, 0, 9),
            "Restore stopped early: 1 restored, 0 couldn\u2019t be restored, 0 not restored. No half-written file was "
            "left behind.");
  EXPECT_EQ(record::to_json(std::vector<A>{A::CreateFile, A::SkipUnsupportedName, A::UnsafePath}),
            R"(["create_file","skip_unsupported_name","unsafe_path"])");
  EXPECT_EQ(restore_reports_folder("/r").string(), "/r/restore-reports");
}

}  // namespace
}  // namespace bk::restore

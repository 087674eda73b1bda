// The small enumerations of backup kinds and sources: exact strings in
// declaration order, nothing else accepted.

#include <gtest/gtest.h>

#include "engine/backup/backup_kind.hpp"
#include "engine/backup_source_set/exclusion_policy.hpp"
#include "engine/backup_source_set/source_policies.hpp"
#include "engine/image/capture_consistency.hpp"
#include "engine/image_explore/listing_entry_kind.hpp"
#include "engine/pack/blob_compression.hpp"
#include "engine/record/record.hpp"
#include "engine/source_change_journal/change_kinds.hpp"

namespace bk::backup_source_set {
namespace {

template <class E>
void expect_names(const std::vector<E>& values, const std::string& written) {
  EXPECT_EQ(record::to_json(values), written);
  auto back = record::from_json<std::vector<E>>(written);
  ASSERT_TRUE(back) << written;
  EXPECT_EQ(*back, values);
}

TEST(Enumerations, ExactNamesInOrder) {
  using backup::BackupKind;
  expect_names<BackupKind>({BackupKind::Full, BackupKind::Differential, BackupKind::Incremental},
                           R"(["full","differential","incremental"])");
  expect_names<BackupSourceConsistencyPreference>(
      {BackupSourceConsistencyPreference::Auto, BackupSourceConsistencyPreference::Live,
       BackupSourceConsistencyPreference::ApfsSnapshot},
      R"(["auto","live","apfs_snapshot"])");
  expect_names<BackupSourceConsistency>({BackupSourceConsistency::Live, BackupSourceConsistency::ApfsSnapshot},
                                        R"(["live","apfs_snapshot"])");
  expect_names<image::ImageCaptureConsistency>(
      {image::ImageCaptureConsistency::CrashConsistent, image::ImageCaptureConsistency::Quiesced},
      R"(["crash_consistent","quiesced"])");
  expect_names<BackupSourceMissingPolicy>(
      {BackupSourceMissingPolicy::SkipRoot, BackupSourceMissingPolicy::Warn, BackupSourceMissingPolicy::FailRun},
      R"(["skip_root","warn","fail_run"])");
  expect_names<BackupSourceRestorePrefixPolicy>(
      {BackupSourceRestorePrefixPolicy::SourceLabel, BackupSourceRestorePrefixPolicy::SourceId,
       BackupSourceRestorePrefixPolicy::None},
      R"(["source_label","source_id","none"])");
  expect_names<CloudPlaceholderMode>({CloudPlaceholderMode::WarnOnly, CloudPlaceholderMode::MaterializeForBackup},
                                     R"(["warn_only","materialize_for_backup"])");
  // An uncompressed blob is "none", never null.
  expect_names<pack::CompressionKind>({pack::CompressionKind::None, pack::CompressionKind::Zstd}, R"(["none","zstd"])");
  expect_names<source_change_journal::SourceChangePlatform>(
      {source_change_journal::SourceChangePlatform::Macos, source_change_journal::SourceChangePlatform::Linux,
       source_change_journal::SourceChangePlatform::Windows, source_change_journal::SourceChangePlatform::Other},
      R"(["macos","linux","windows","other"])");
  using image_explore::ListingEntryKind;
  EXPECT_EQ(record::to_json(std::vector<ListingEntryKind>{ListingEntryKind::File, ListingEntryKind::Dir,
                                                          ListingEntryKind::Symlink, ListingEntryKind::Other}),
            R"(["file","dir","symlink","other"])");
}

TEST(Enumerations, OtherSpellingsAreRefused) {
  struct Case {
    std::string input;
    std::string expected;
  };
  auto kind = [](const std::string& text) {
    auto r = record::from_json<backup::BackupKind>(text);
    return r ? std::string("ok") : r.error().text();
  };
  EXPECT_EQ(kind(R"("Full")"), "unknown variant `Full`, expected one of `full`, `differential`, `incremental` at line 1 column 6");
  EXPECT_EQ(kind(R"("full ")"), "unknown variant `full `, expected one of `full`, `differential`, `incremental` at line 1 column 7");
  EXPECT_EQ(kind("1"), "expected value at line 1 column 1");
  // "auto" is a preference, never a way a source was read.
  EXPECT_EQ(record::from_json<BackupSourceConsistency>(R"("auto")").error().text(),
            "unknown variant `auto`, expected `live` or `apfs_snapshot` at line 1 column 6");
  EXPECT_TRUE(record::from_json<BackupSourceConsistencyPreference>(R"("auto")"));
}

}  // namespace
}  // namespace bk::backup_source_set

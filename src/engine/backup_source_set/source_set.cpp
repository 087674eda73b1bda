#include "engine/backup_source_set/source_set.hpp"

#include "engine/record/describe.hpp"
#include "engine/record/record.hpp"

namespace bk::backup_source_set {

auto describe(record::tag<BackupSourceRoot>) {
  using namespace bk::record;
  using R = BackupSourceRoot;
  return record<R>(
      "BackupSourceRoot", field("id", &R::id), field("display_label", &R::display_label),
      field("root_path", &R::root_path),
      field("platform_kind", &R::platform_kind).or_value(BackupSourcePlatformKind::CustomFolder),
      field("platform_identity", &R::platform_identity).absent_in_array().omit_when_absent(),
      field("remote_ssh_source", &R::remote_ssh_source).absent_in_array().omit_when_absent(),
      field("missing_policy", &R::missing_policy).or_value(BackupSourceMissingPolicy::FailRun),
      field("source_consistency_preference", &R::source_consistency_preference).absent_in_array().omit_when_absent(),
      field("restore_prefix_policy", &R::restore_prefix_policy).or_value(BackupSourceRestorePrefixPolicy::SourceLabel),
      field("exclusion_policy", &R::exclusion_policy).absent_in_array().omit_when_absent());
}

auto describe(record::tag<BackupSourceSet>) {
  using namespace bk::record;
  using S = BackupSourceSet;
  return record<S>("BackupSourceSet", field("id", &S::id), field("roots", &S::roots).or_default(),
                   field("capture_ntfs_permissions", &S::capture_ntfs_permissions).or_default());
}

const record::RecordCodec<BackupSourceRoot>& record_codec(record::tag<BackupSourceRoot>) {
  return record::described_codec<BackupSourceRoot>();
}
const record::RecordCodec<BackupSourceSet>& record_codec(record::tag<BackupSourceSet>) {
  return record::described_codec<BackupSourceSet>();
}

std::string source_set_compact_text(const BackupSourceSet& set) { return record::to_json(set); }

}  // namespace bk::backup_source_set

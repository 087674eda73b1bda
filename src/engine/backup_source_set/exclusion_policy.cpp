#include "engine/backup_source_set/exclusion_policy.hpp"

#include "engine/record/describe.hpp"

namespace bk::backup_source_set {

auto describe(record::tag<BackupExclusionPolicy>) {
  using namespace bk::record;
  using P = BackupExclusionPolicy;
  return record<P>("BackupExclusionPolicy", field("enabled", &P::enabled), field("presets", &P::presets),
                   field("custom_patterns", &P::custom_patterns),
                   field("include_patterns", &P::include_patterns).or_default(),
                   field("honor_os_backup_exclusions", &P::honor_os_backup_exclusions).or_default(),
                   field("ignore_os_backup_exclusions", &P::ignore_os_backup_exclusions).or_default().omit_when_default(),
                   field("cloud_placeholder_mode", &P::cloud_placeholder_mode).or_value(CloudPlaceholderMode::WarnOnly),
                   field("evict_materialized_cloud_placeholders", &P::evict_materialized_cloud_placeholders).or_default());
}

const record::RecordCodec<BackupExclusionPolicy>& record_codec(record::tag<BackupExclusionPolicy>) {
  return record::described_codec<BackupExclusionPolicy>();
}

}  // namespace bk::backup_source_set

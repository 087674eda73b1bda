#pragma once
// What a backup leaves out: built-in exclusion sets, the user's patterns,
// patterns kept although excluded, the system's own backup exclusion rules,
// and what a run does with files a cloud-sync client keeps only online.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/record/describe.hpp"

namespace bk::backup_source_set {

enum class ExclusionPreset : std::uint8_t { CacheDirs, TempDirs, RecycleBin, Downloads, WindowsUpdateCache };

inline auto describe(record::tag<ExclusionPreset>) {
  using P = ExclusionPreset;
  return record::enumeration<P>({{"cache_dirs", P::CacheDirs},
                                 {"temp_dirs", P::TempDirs},
                                 {"recycle_bin", P::RecycleBin},
                                 {"downloads", P::Downloads},
                                 {"windows_update_cache", P::WindowsUpdateCache}});
}

enum class CloudPlaceholderMode : std::uint8_t { WarnOnly, MaterializeForBackup };

inline auto describe(record::tag<CloudPlaceholderMode>) {
  using M = CloudPlaceholderMode;
  return record::enumeration<M>({{"warn_only", M::WarnOnly}, {"materialize_for_backup", M::MaterializeForBackup}});
}

struct BackupExclusionPolicy {
  bool enabled = false;
  std::vector<ExclusionPreset> presets;
  std::vector<std::string> custom_patterns;
  std::vector<std::string> include_patterns;
  bool honor_os_backup_exclusions = false;
  bool ignore_os_backup_exclusions = false;
  CloudPlaceholderMode cloud_placeholder_mode = CloudPlaceholderMode::WarnOnly;
  bool evict_materialized_cloud_placeholders = false;
  bool operator==(const BackupExclusionPolicy&) const = default;
};

inline auto describe(record::tag<BackupExclusionPolicy>) {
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

}  // namespace bk::backup_source_set

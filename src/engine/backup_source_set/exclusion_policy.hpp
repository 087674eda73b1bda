#pragma once
// What a backup leaves out: built-in exclusion sets, the user's patterns,
// patterns kept although excluded, the system's own backup exclusion rules,
// and what a run does with files a cloud-sync client keeps only online.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/record/enumeration.hpp"
#include "engine/record/record_codec.hpp"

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

const record::RecordCodec<BackupExclusionPolicy>& record_codec(record::tag<BackupExclusionPolicy>);

}  // namespace bk::backup_source_set

#pragma once
// Which volume, device or network share holds a protected root, so that a run
// can tell when a source folder now lies on a different drive. Every value is
// optional; an identity with nothing known is written as {}.

#include <optional>
#include <string>

#include "engine/record/describe.hpp"

namespace bk::backup_source_set {

struct BackupSourcePlatformIdentity {
  std::optional<std::string> volume_uuid;
  std::optional<std::string> volume_serial;
  std::optional<std::string> device_id;
  std::optional<std::string> mount_id;
  std::optional<std::string> unc_share;
  std::optional<std::string> filesystem_type;
  bool operator==(const BackupSourcePlatformIdentity&) const = default;
};

inline auto describe(record::tag<BackupSourcePlatformIdentity>) {
  using namespace bk::record;
  using I = BackupSourcePlatformIdentity;
  return record<I>("BackupSourcePlatformIdentity",
                   field("volume_uuid", &I::volume_uuid).absent_in_array().omit_when_absent(),
                   field("volume_serial", &I::volume_serial).absent_in_array().omit_when_absent(),
                   field("device_id", &I::device_id).absent_in_array().omit_when_absent(),
                   field("mount_id", &I::mount_id).absent_in_array().omit_when_absent(),
                   field("unc_share", &I::unc_share).absent_in_array().omit_when_absent(),
                   field("filesystem_type", &I::filesystem_type).absent_in_array().omit_when_absent());
}

}  // namespace bk::backup_source_set

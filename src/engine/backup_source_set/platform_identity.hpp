#pragma once
// Which volume, device or network share holds a protected root, so that a run
// can tell when a source folder now lies on a different drive. Every value is
// optional; an identity with nothing known is written as {}.

#include <optional>
#include <string>

#include "engine/record/record_codec.hpp"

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

const record::RecordCodec<BackupSourcePlatformIdentity>& record_codec(record::tag<BackupSourcePlatformIdentity>);

}  // namespace bk::backup_source_set

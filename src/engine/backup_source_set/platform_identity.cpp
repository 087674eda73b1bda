#include "engine/backup_source_set/platform_identity.hpp"

#include "engine/record/describe.hpp"

namespace bk::backup_source_set {

auto describe(record::tag<BackupSourcePlatformIdentity>) {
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

const record::RecordCodec<BackupSourcePlatformIdentity>& record_codec(record::tag<BackupSourcePlatformIdentity>) {
  return record::described_codec<BackupSourcePlatformIdentity>();
}

}  // namespace bk::backup_source_set

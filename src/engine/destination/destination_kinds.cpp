#include "engine/destination/destination_kinds.hpp"

#include "engine/record/describe.hpp"

namespace bk::destination {

auto describe(record::tag<DestinationImmutability>) {
  using namespace bk::record;
  using I = DestinationImmutability;
  return record<I>("DestinationImmutability", field("enabled", &I::enabled).omit_when_absent(),
                   field("verified", &I::verified).omit_when_absent(), field("mode", &I::mode).omit_when_absent(),
                   field("retention_mode", &I::retention_mode).omit_when_absent(),
                   field("enforcement", &I::enforcement).omit_when_absent(),
                   field("proof_provider", &I::proof_provider).omit_when_absent(),
                   field("proof_status", &I::proof_status).omit_when_absent(),
                   field("evidence_id", &I::evidence_id).omit_when_absent(),
                   field("proof_completed_at", &I::proof_completed_at).omit_when_absent(),
                   field("retain_until", &I::retain_until).omit_when_absent(),
                   field("latest_restore_read_at", &I::latest_restore_read_at).omit_when_absent(),
                   field("retention_days", &I::retention_days).omit_when_absent(),
                   field("warnings", &I::warnings).or_default(), field("blockers", &I::blockers).or_default());
}

auto describe(record::tag<CloudDestination>) {
  using namespace bk::record;
  using D = CloudDestination;
  return record<D>("CloudDestination", field("provider", &D::provider), field("endpoint", &D::endpoint),
                   field("region", &D::region), field("bucket", &D::bucket),
                   field("bucket_id", &D::bucket_id).omit_when_absent(), field("prefix", &D::prefix).or_default(),
                   field("storage_class", &D::storage_class).omit_when_absent(),
                   field("credentials_ref", &D::credentials_ref),
                   field("immutability", &D::immutability).omit_when_absent(),
                   field("write_protection_days", &D::write_protection_days).omit_when_absent(),
                   field("network_policy", &D::network_policy).omit_when_absent());
}

auto describe(record::tag<ConsumerCloudDestination>) {
  using namespace bk::record;
  using D = ConsumerCloudDestination;
  return record<D>("ConsumerCloudDestination", field("provider", &D::provider),
                   field("endpoint", &D::endpoint).omit_when_absent(), field("root", &D::root).or_default(),
                   field("credentials_ref", &D::credentials_ref),
                   field("display_name", &D::display_name).omit_when_absent(),
                   field("network_policy", &D::network_policy).omit_when_absent());
}

auto describe(record::tag<NetworkShareConnectionPolicy>) {
  using namespace bk::record;
  using P = NetworkShareConnectionPolicy;
  return record<P>("NetworkShareConnectionPolicy",
                   field("reconnect_before_use", &P::reconnect_before_use).or_value(true),
                   field("fail_closed_on_missing_mount", &P::fail_closed_on_missing_mount).or_value(true),
                   field("allow_guest", &P::allow_guest).or_value(false),
                   field("preferred_mount_root", &P::preferred_mount_root).omit_when_absent());
}

auto describe(record::tag<NetworkShareBehaviorProfile>) {
  using namespace bk::record;
  using P = NetworkShareBehaviorProfile;
  return record<P>(
      "NetworkShareBehaviorProfile", field("atomic_rename", &P::atomic_rename).omit_when_absent(),
      field("atomic_rename_latency_ms", &P::atomic_rename_latency_ms).omit_when_absent(),
      field("case_sensitive", &P::case_sensitive).omit_when_absent(),
      field("free_space_available", &P::free_space_available).omit_when_absent(),
      field("sparse_file_supported", &P::sparse_file_supported).omit_when_absent(),
      field("small_probe_bytes", &P::small_probe_bytes).omit_when_absent(),
      field("large_probe_bytes", &P::large_probe_bytes).omit_when_absent(),
      field("range_read_probe_bytes", &P::range_read_probe_bytes).omit_when_absent(),
      field("measured_write_bytes_per_second", &P::measured_write_bytes_per_second).omit_when_absent(),
      field("measured_read_bytes_per_second", &P::measured_read_bytes_per_second).omit_when_absent(),
      field("measured_large_write_bytes_per_second", &P::measured_large_write_bytes_per_second).omit_when_absent(),
      field("measured_range_read_bytes_per_second", &P::measured_range_read_bytes_per_second).omit_when_absent(),
      field("directory_list_latency_ms", &P::directory_list_latency_ms).omit_when_absent(),
      field("smb_version", &P::smb_version).omit_when_absent(),
      field("smb_signing_enabled", &P::smb_signing_enabled).omit_when_absent(),
      field("smb_encryption_enabled", &P::smb_encryption_enabled).omit_when_absent(),
      field("smb_multichannel_supported", &P::smb_multichannel_supported).omit_when_absent(),
      field("smb_session_reconnect_count", &P::smb_session_reconnect_count).omit_when_absent(),
      field("warnings", &P::warnings).or_default());
}

auto describe(record::tag<NetworkShareDestination>) {
  using namespace bk::record;
  using D = NetworkShareDestination;
  return record<D>("NetworkShareDestination", field("protocol", &D::protocol), field("url", &D::url),
                   field("display_name", &D::display_name).omit_when_absent(),
                   field("mount_path", &D::mount_path).omit_when_absent(),
                   field("resolved_path", &D::resolved_path).omit_when_absent(),
                   field("credentials_ref", &D::credentials_ref).omit_when_absent(),
                   field("connection_policy", &D::connection_policy).or_default(),
                   field("behavior_profile", &D::behavior_profile).omit_when_absent());
}

auto describe(record::tag<DiskImageDestination>) {
  using namespace bk::record;
  using D = DiskImageDestination;
  return record<D>("DiskImageDestination", field("image_path", &D::image_path),
                   field("mount_path", &D::mount_path).omit_when_absent(),
                   field("volume_name", &D::volume_name).omit_when_absent(),
                   field("display_name", &D::display_name).omit_when_absent(),
                   field("filesystem_id", &D::filesystem_id).omit_when_absent(),
                   field("mount_policy", &D::mount_policy).or_value(DiskImageMountPolicy::Manual).omit_when_default());
}

const record::RecordCodec<DestinationImmutability>& record_codec(record::tag<DestinationImmutability>) {
  return record::described_codec<DestinationImmutability>();
}
const record::RecordCodec<CloudDestination>& record_codec(record::tag<CloudDestination>) {
  return record::described_codec<CloudDestination>();
}
const record::RecordCodec<ConsumerCloudDestination>& record_codec(record::tag<ConsumerCloudDestination>) {
  return record::described_codec<ConsumerCloudDestination>();
}
const record::RecordCodec<NetworkShareConnectionPolicy>& record_codec(record::tag<NetworkShareConnectionPolicy>) {
  return record::described_codec<NetworkShareConnectionPolicy>();
}
const record::RecordCodec<NetworkShareBehaviorProfile>& record_codec(record::tag<NetworkShareBehaviorProfile>) {
  return record::described_codec<NetworkShareBehaviorProfile>();
}
const record::RecordCodec<NetworkShareDestination>& record_codec(record::tag<NetworkShareDestination>) {
  return record::described_codec<NetworkShareDestination>();
}
const record::RecordCodec<DiskImageDestination>& record_codec(record::tag<DiskImageDestination>) {
  return record::described_codec<DiskImageDestination>();
}

}  // namespace bk::destination

#pragma once
// The records of the six destination kinds and the records nested in them. A
// destination record leaves out every absent member and never writes null; a
// JSON null given for an optional member reads as absent. Secrets never appear
// here: saved credentials are named by `credentials_ref`, and a share address is
// kept only in redacted form (see destination.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/destination/network_policy.hpp"
#include "engine/destination/remote_ssh.hpp"
#include "engine/record/describe.hpp"

namespace bk::destination {

// Kind "local": a folder on this computer, internal or removable.
struct LocalDestination {
  std::string path;
  std::optional<std::string> filesystem_id;  // the volume that holds the folder
  bool operator==(const LocalDestination&) const = default;
};


// Object lock and retention of a cloud destination: what the user asked for and
// what the program last proved.
struct DestinationImmutability {
  std::optional<bool> enabled;
  std::optional<bool> verified;
  std::optional<std::string> mode;  // "compliance" is the mode that yields write-protection days
  std::optional<std::string> retention_mode;
  std::optional<std::string> enforcement;
  std::optional<std::string> proof_provider;
  std::optional<std::string> proof_status;
  std::optional<std::string> evidence_id;
  std::optional<std::string> proof_completed_at;
  std::optional<std::string> retain_until;
  std::optional<std::string> latest_restore_read_at;
  std::optional<std::uint32_t> retention_days;
  std::vector<std::string> warnings;
  std::vector<std::string> blockers;
  bool operator==(const DestinationImmutability&) const = default;
};

inline auto describe(record::tag<DestinationImmutability>) {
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

// Kind "cloud": a bucket reached through the cloud storage layer.
struct CloudDestination {
  std::string provider;  // "b2_native", "gcs_native" or an S3-compatible service
  std::string endpoint;
  std::string region;
  std::string bucket;
  std::optional<std::string> bucket_id;
  std::string prefix;
  std::optional<std::string> storage_class;
  std::string credentials_ref;
  std::optional<DestinationImmutability> immutability;
  std::optional<std::uint32_t> write_protection_days;  // derived whenever the record is read
  std::optional<BackupNetworkPolicy> network_policy;
  bool operator==(const CloudDestination&) const = default;
};

inline auto describe(record::tag<CloudDestination>) {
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

enum class ConsumerCloudProvider : std::uint8_t { Webdav, Gdrive, Dropbox, Onedrive, Box, Pcloud };

inline auto describe(record::tag<ConsumerCloudProvider>) {
  using P = ConsumerCloudProvider;
  return record::enumeration<P>({{"webdav", P::Webdav},
                                 {"gdrive", P::Gdrive},
                                 {"dropbox", P::Dropbox},
                                 {"onedrive", P::Onedrive},
                                 {"box", P::Box},
                                 {"pcloud", P::Pcloud}});
}

// Kind "consumer_cloud": a signed-in consumer cloud account or a WebDAV server.
struct ConsumerCloudDestination {
  ConsumerCloudProvider provider = ConsumerCloudProvider::Webdav;
  std::optional<std::string> endpoint;
  std::string root;
  std::string credentials_ref;
  std::optional<std::string> display_name;
  std::optional<BackupNetworkPolicy> network_policy;
  bool operator==(const ConsumerCloudDestination&) const = default;
};

inline auto describe(record::tag<ConsumerCloudDestination>) {
  using namespace bk::record;
  using D = ConsumerCloudDestination;
  return record<D>("ConsumerCloudDestination", field("provider", &D::provider),
                   field("endpoint", &D::endpoint).omit_when_absent(), field("root", &D::root).or_default(),
                   field("credentials_ref", &D::credentials_ref),
                   field("display_name", &D::display_name).omit_when_absent(),
                   field("network_policy", &D::network_policy).omit_when_absent());
}

enum class NetworkShareProtocol : std::uint8_t { Smb };

inline auto describe(record::tag<NetworkShareProtocol>) {
  return record::enumeration<NetworkShareProtocol>({{"smb", NetworkShareProtocol::Smb}});
}

// How a share is reconnected before it is used.
struct NetworkShareConnectionPolicy {
  bool reconnect_before_use = true;
  bool fail_closed_on_missing_mount = true;
  bool allow_guest = false;
  std::optional<std::string> preferred_mount_root;
  bool operator==(const NetworkShareConnectionPolicy&) const = default;
};

inline auto describe(record::tag<NetworkShareConnectionPolicy>) {
  using namespace bk::record;
  using P = NetworkShareConnectionPolicy;
  return record<P>("NetworkShareConnectionPolicy",
                   field("reconnect_before_use", &P::reconnect_before_use).or_value(true),
                   field("fail_closed_on_missing_mount", &P::fail_closed_on_missing_mount).or_value(true),
                   field("allow_guest", &P::allow_guest).or_value(false),
                   field("preferred_mount_root", &P::preferred_mount_root).omit_when_absent());
}

// What a probe of the share measured.
struct NetworkShareBehaviorProfile {
  std::optional<bool> atomic_rename;
  std::optional<std::uint64_t> atomic_rename_latency_ms;
  std::optional<bool> case_sensitive;
  std::optional<bool> free_space_available;
  std::optional<bool> sparse_file_supported;
  std::optional<std::uint64_t> small_probe_bytes;
  std::optional<std::uint64_t> large_probe_bytes;
  std::optional<std::uint64_t> range_read_probe_bytes;
  std::optional<std::uint64_t> measured_write_bytes_per_second;
  std::optional<std::uint64_t> measured_read_bytes_per_second;
  std::optional<std::uint64_t> measured_large_write_bytes_per_second;
  std::optional<std::uint64_t> measured_range_read_bytes_per_second;
  std::optional<std::uint64_t> directory_list_latency_ms;
  std::optional<std::string> smb_version;
  std::optional<bool> smb_signing_enabled;
  std::optional<bool> smb_encryption_enabled;
  std::optional<bool> smb_multichannel_supported;
  std::optional<std::uint64_t> smb_session_reconnect_count;
  std::vector<std::string> warnings;
  bool operator==(const NetworkShareBehaviorProfile&) const = default;
};

inline auto describe(record::tag<NetworkShareBehaviorProfile>) {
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

// Kind "network_share": an SMB share.
struct NetworkShareDestination {
  NetworkShareProtocol protocol = NetworkShareProtocol::Smb;
  std::string url;  // redacted whenever the destination is read or written
  std::optional<std::string> display_name;
  std::optional<std::string> mount_path;
  std::optional<std::string> resolved_path;
  std::optional<std::string> credentials_ref;
  NetworkShareConnectionPolicy connection_policy;
  std::optional<NetworkShareBehaviorProfile> behavior_profile;
  bool operator==(const NetworkShareDestination&) const = default;
};

inline auto describe(record::tag<NetworkShareDestination>) {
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

// Kind "remote_ssh": an SFTP server or a remote Mac reached over SSH.
struct RemoteSshDestination {
  RemoteSshProfile profile = RemoteSshProfile::Sftp;
  std::string endpoint;
  std::optional<std::string> user;
  std::string root;
  std::optional<std::string> key_path;
  RemoteSshKnownHostsStrategy known_hosts_strategy = RemoteSshKnownHostsStrategy::Strict;
  std::optional<std::string> display_name;
  std::optional<BackupNetworkPolicy> network_policy;
  bool operator==(const RemoteSshDestination&) const = default;
};

inline auto describe(record::tag<RemoteSshDestination>) {
  return std::apply(
      [](auto... f) {
        return record::record<RemoteSshDestination>(
            "RemoteSshDestination", f...,
            record::field("network_policy", &RemoteSshDestination::network_policy).omit_when_absent());
      },
      detail::remote_ssh_fields<RemoteSshDestination>());
}

enum class DiskImageMountPolicy : std::uint8_t { Manual, AttachBeforeUse, AttachBeforeUseAndDetachAfterScheduledRun };

inline auto describe(record::tag<DiskImageMountPolicy>) {
  using P = DiskImageMountPolicy;
  return record::enumeration<P>({{"manual", P::Manual},
                                 {"attach_before_use", P::AttachBeforeUse},
                                 {"attach_before_use_and_detach_after_scheduled_run",
                                  P::AttachBeforeUseAndDetachAfterScheduledRun}});
}

// Kind "disk_image": a virtual disk file mounted before use.
struct DiskImageDestination {
  std::string image_path;
  std::optional<std::string> mount_path;
  std::optional<std::string> volume_name;
  std::optional<std::string> display_name;
  std::optional<std::string> filesystem_id;
  DiskImageMountPolicy mount_policy = DiskImageMountPolicy::Manual;
  bool operator==(const DiskImageDestination&) const = default;
};

inline auto describe(record::tag<DiskImageDestination>) {
  using namespace bk::record;
  using D = DiskImageDestination;
  return record<D>("DiskImageDestination", field("image_path", &D::image_path),
                   field("mount_path", &D::mount_path).omit_when_absent(),
                   field("volume_name", &D::volume_name).omit_when_absent(),
                   field("display_name", &D::display_name).omit_when_absent(),
                   field("filesystem_id", &D::filesystem_id).omit_when_absent(),
                   field("mount_policy", &D::mount_policy).or_value(DiskImageMountPolicy::Manual).omit_when_default());
}

}  // namespace bk::destination

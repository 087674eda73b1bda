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
#include "engine/record/enumeration.hpp"
#include "engine/record/record_codec.hpp"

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

const record::RecordCodec<DestinationImmutability>& record_codec(record::tag<DestinationImmutability>);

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

const record::RecordCodec<CloudDestination>& record_codec(record::tag<CloudDestination>);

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

const record::RecordCodec<ConsumerCloudDestination>& record_codec(record::tag<ConsumerCloudDestination>);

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

const record::RecordCodec<NetworkShareConnectionPolicy>& record_codec(record::tag<NetworkShareConnectionPolicy>);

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

const record::RecordCodec<NetworkShareBehaviorProfile>& record_codec(record::tag<NetworkShareBehaviorProfile>);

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

const record::RecordCodec<NetworkShareDestination>& record_codec(record::tag<NetworkShareDestination>);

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

const record::RecordCodec<RemoteSshDestination>& record_codec(record::tag<RemoteSshDestination>);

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

const record::RecordCodec<DiskImageDestination>& record_codec(record::tag<DiskImageDestination>);

}  // namespace bk::destination

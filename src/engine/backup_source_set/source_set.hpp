#pragma once
// What one backup definition protects: its roots, in order, with how each is
// read, named and excluded. The compact text of a set is digested elsewhere to
// notice that it changed, so it is deterministic: fields in order, absent
// optional values left out, no white space; equal sets give equal bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup_source_set/exclusion_policy.hpp"
#include "engine/backup_source_set/platform_identity.hpp"
#include "engine/backup_source_set/source_policies.hpp"
#include "engine/destination/remote_ssh.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::backup_source_set {

struct BackupSourceRoot {
  std::string id;
  std::string display_label;
  std::string root_path;
  BackupSourcePlatformKind platform_kind = BackupSourcePlatformKind::CustomFolder;
  std::optional<BackupSourcePlatformIdentity> platform_identity;
  std::optional<destination::RemoteSshSource> remote_ssh_source;
  BackupSourceMissingPolicy missing_policy = BackupSourceMissingPolicy::FailRun;
  std::optional<BackupSourceConsistencyPreference> source_consistency_preference;
  BackupSourceRestorePrefixPolicy restore_prefix_policy = BackupSourceRestorePrefixPolicy::SourceLabel;
  std::optional<BackupExclusionPolicy> exclusion_policy;
  bool operator==(const BackupSourceRoot&) const = default;
};

const record::RecordCodec<BackupSourceRoot>& record_codec(record::tag<BackupSourceRoot>);

// The identifier of the set a definition without one protects (no roots).
inline constexpr std::string_view kDefaultSourceSetId = "source-set-default";

struct BackupSourceSet {
  std::string id{kDefaultSourceSetId};
  std::vector<BackupSourceRoot> roots;
  bool capture_ntfs_permissions = false;
  bool operator==(const BackupSourceSet&) const = default;
};

const record::RecordCodec<BackupSourceSet>& record_codec(record::tag<BackupSourceSet>);

// The compact text that is digested to notice a changed set.
std::string source_set_compact_text(const BackupSourceSet& set);

}  // namespace bk::backup_source_set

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
#include "engine/record/describe.hpp"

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

inline auto describe(record::tag<BackupSourceRoot>) {
  using namespace bk::record;
  using R = BackupSourceRoot;
  return record<R>(
      "BackupSourceRoot", field("id", &R::id), field("display_label", &R::display_label),
      field("root_path", &R::root_path),
      field("platform_kind", &R::platform_kind).or_value(BackupSourcePlatformKind::CustomFolder),
      field("platform_identity", &R::platform_identity).absent_in_array().omit_when_absent(),
      field("remote_ssh_source", &R::remote_ssh_source).absent_in_array().omit_when_absent(),
      field("missing_policy", &R::missing_policy).or_value(BackupSourceMissingPolicy::FailRun),
      field("source_consistency_preference", &R::source_consistency_preference).absent_in_array().omit_when_absent(),
      field("restore_prefix_policy", &R::restore_prefix_policy).or_value(BackupSourceRestorePrefixPolicy::SourceLabel),
      field("exclusion_policy", &R::exclusion_policy).absent_in_array().omit_when_absent());
}

// The identifier of the set a definition without one protects (no roots).
inline constexpr std::string_view kDefaultSourceSetId = "source-set-default";

struct BackupSourceSet {
  std::string id{kDefaultSourceSetId};
  std::vector<BackupSourceRoot> roots;
  bool capture_ntfs_permissions = false;
  bool operator==(const BackupSourceSet&) const = default;
};

inline auto describe(record::tag<BackupSourceSet>) {
  using namespace bk::record;
  using S = BackupSourceSet;
  return record<S>("BackupSourceSet", field("id", &S::id), field("roots", &S::roots).or_default(),
                   field("capture_ntfs_permissions", &S::capture_ntfs_permissions).or_default());
}

// The compact text that is digested to notice a changed set.
std::string source_set_compact_text(const BackupSourceSet& set);

}  // namespace bk::backup_source_set

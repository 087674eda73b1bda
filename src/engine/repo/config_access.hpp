#pragma once
// Reading an open repository's configuration again, proving the repository is
// still the one that was opened, giving old plain repositories a lineage
// identity, the upgrade from format 2 to 3, and the tolerant reads of
// conversions.
//
// Provider repositories cache the configuration only while this process holds
// a live remote lease on the repository (the lease's generation keys the
// cache), so changes by other processes are always seen otherwise. Every
// writer of config.json here empties the cache before it writes and reads back
// past it.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/repo/config.hpp"
#include "engine/repo/repo.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {

inline constexpr std::string_view kIdentityChanged =
    "Repository identity or storage format changed after it was opened; close and reopen the backup location.";

// Live remote leases of the engine context: the repository lock registers each
// lease it holds on a provider repository and ends it when the lease is
// released or lost. A lease covers the store views over the storage of `store`
// whose prefix lies at or below the prefix of `store`.
struct LiveLease {
  std::uint64_t generation;
  const void* storage;  // a store view's storage identity
  std::string prefix;
};
struct LiveLeases {
  std::mutex mutex;
  std::vector<LiveLease> leases;
  std::uint64_t next_generation = 1;
};
std::uint64_t register_live_lease(const store::RepoStore& store);
void end_live_lease(const store::RepoStore& store, std::uint64_t generation);
std::optional<std::uint64_t> active_lease_generation(const store::RepoStore& store);

Result<RepoConfig> read_repo_config(const Repo& repo);
// The fresh configuration when it equals the captured one (a captured format 2
// read again as format 3 counts as equal); otherwise the identity refusal.
Result<RepoConfig> reread_config_checked(const Repo& repo);
// The encryption identity, the lineage identity, or (for a plain repository
// without one) a new lineage identity written to config.json, with
// `legacy_id` recorded among the legacy identities.
Result<std::string> ensure_repository_lineage_id(Repo& repo, const std::string& legacy_id);

// The indented form every writer of config.json uses.
std::string repo_config_pretty_json(const RepoConfig& config);

// Raises a format-2 repository to format 3 before it is written to; format 3
// needs nothing; other formats are refused as read-only.
Status upgrade_repository_format(Repo& repo);

// Tolerant reads of conversions: nothing when the bytes do not parse.
std::optional<RepoConfig> read_live_migration_config(std::vector<std::uint8_t> bytes);
std::optional<RepoConfig> parse_live_encryption_config(std::vector<std::uint8_t> bytes);
std::optional<RepoConfig> read_live_encryption_config_at(platform::FileSystem& files,
                                                         const std::filesystem::path& folder);

}  // namespace bk::repo

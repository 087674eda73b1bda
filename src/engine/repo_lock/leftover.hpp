#pragma once
// Locks left behind by another computer, or by a task that stopped in a way
// the stale sweep cannot prove: listing them for the user and, after the typed
// confirmation, removing them. Locks of live tasks on this computer are never
// listed and never removed. Removal is all or nothing: while any listed lock
// is younger than 600 seconds of this computer's observation, none is removed.
// A local marker is removed only while it is still exactly what the listing
// saw (a task of this computer may have swept it and taken the lock since).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"
#include "engine/repo_lock/records.hpp"
#include "engine/repo_lock/stale_sweep.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::repo_lock {

inline constexpr std::string_view kReleaseConfirmationPhrase = "QRFYKHD TFRA";

// A leftover marker on storage without folders.
struct LeftoverLockEntry {
  std::string owner;
  std::string key;
  std::string content;            // the exact bytes read
  std::uint64_t acquired_at = 0;  // Windows file time of `acquired_epoch`
  std::uint64_t acquired_epoch = 0;
  std::optional<std::string> host;
  bool observed_unchanged = false;
};

// The markers under "locks/" ("exclusive.lock", "writer.lock", "shared-…" and
// "automatic-…" names ending ".lock") whose holder is not alive on this
// computer; released and unreadable markers are skipped. `observed_unchanged`
// is the observation rule for 600 seconds.
Result<std::vector<LeftoverLockEntry>> list_leftover_locks(const store::RepoStore& store);
// Tombstones the listed markers by compare-and-replace (deleting shared ones);
// a marker that changed meanwhile is left. Answers how many were removed.
Result<std::uint64_t> remove_remote_leftover_locks(const store::RepoStore& store,
                                                   const std::vector<LeftoverLockEntry>& entries);

enum class LeftoverLockKind : std::uint8_t { LockFile, ClaimWithOwner, ClaimWithoutOwner, RemoteMarker };

struct LeftoverLock {
  std::optional<std::string> host;  // from a readable owner record
  std::filesystem::path marker;     // a lock file or claim folder (local)
  LeftoverLockKind kind = LeftoverLockKind::LockFile;
  std::chrono::nanoseconds age{0};  // since the last write, by this computer's clock
  bool removable = false;
  std::optional<SeenMarker> seen;  // a local marker as the listing saw it
  std::optional<LeftoverLockEntry> remote;
};

struct LeftoverHolder {
  std::optional<std::string> computer_name;
  std::chrono::nanoseconds greatest_age{0};
  std::chrono::system_clock::time_point last_active;  // now minus the greatest age
  bool all_removable = true;
};

struct LeftoverLockSummary {
  std::vector<LeftoverHolder> holders;  // one per holder computer, in listing order
  std::uint64_t removed = 0;
};

Result<std::vector<LeftoverLock>> collect_leftover_locks(const repo::Repo& repo);
// The summary of the listing, nothing removed.
Result<LeftoverLockSummary> inspect_leftover_locks(const repo::Repo& repo);
// After exactly "QRFYKHD TFRA": removes every listed lock when all are
// removable, then answers the summary of a new listing with the number removed.
Result<LeftoverLockSummary> release_leftover_locks(const repo::Repo& repo, std::string_view phrase);

// The owner record of a claim folder's owner file, if it has a readable one.
std::optional<LockInfo> read_claim_owner_record(context::EngineContext& context, const std::filesystem::path& claim);

LeftoverLockSummary summarize_leftover_locks(context::EngineContext& context, const std::vector<LeftoverLock>& locks,
                                             std::uint64_t removed);

}  // namespace bk::repo_lock

#include "engine/repo_lock/leftover.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/util/byte_text.hpp"
#include "engine/repo_lock/coordination.hpp"
#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/local_lock.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/repo_lock/observe.hpp"
#include "engine/repo_lock/owner_file.hpp"
#include "engine/repo_lock/remote_markers.hpp"
#include "engine/repo_lock/repository_lock.hpp"
#include "engine/repo_lock/stale_sweep.hpp"
#include "engine/repo_lock/swap_claims.hpp"
#include "engine/store/conditional_write_check.hpp"
#include "platform/file_system.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::string_view kReadFailure = "BrightKeeper could not read the locks at this backup location";

using util::as_bytes;

using platform::exists_no_follow;

bool is_listed_local_name(std::string_view name) {
  return name == "writer.claim" || name == "exclusive.claim" || name == "exclusive.lock" ||
         (name.size() >= 7 && name.starts_with("shared-") && name.ends_with(".lock")) ||
         (name.starts_with("automatic-") && name.ends_with(".claim"));
}

bool is_listed_remote_name(std::string_view name) {
  if (name == "exclusive.lock" || name == "writer.lock") return true;
  return name.ends_with(".lock") && (name.starts_with("shared-") || name.starts_with("automatic-"));
}

// One listed marker, or nothing when it vanished or its holder is alive here.
Result<std::optional<LeftoverLock>> describe_leftover_lock_entry(context::EngineContext& context,
                                                                 const fs::path& marker) {
  LeftoverLock entry;
  entry.marker = marker;
  // Seen before it is judged, so that a removal later finds what was judged.
  entry.seen = see_marker(context, marker);
  if (!entry.seen) {
    if (!exists_no_follow(marker, context.file_system())) return std::optional<LeftoverLock>{};
    return fail_other(std::string(kReadFailure) + ".");
  }
  fs::path owner = marker;
  if (platform::is_folder_no_follow(marker, context.file_system())) {
    auto found = find_claim_owner_file(context, marker);
    entry.kind = found ? LeftoverLockKind::ClaimWithOwner : LeftoverLockKind::ClaimWithoutOwner;
    if (found) owner = *found;
  }
  auto st = context.file_system().status(owner);
  if (!st) {
    if (!exists_no_follow(marker, context.file_system())) return std::optional<LeftoverLock>{};
    return fail_other(std::string(kReadFailure) + ".");
  }
  auto now = lock_clock(context).wall_now();
  auto written = system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(st->modified_ns)));
  entry.age = now > written ? duration_cast<nanoseconds>(now - written) : nanoseconds(0);
  if (entry.kind != LeftoverLockKind::ClaimWithoutOwner) {
    if (auto record = read_lock_owner_record(context, owner)) {
      if (judge_lock_holder(context, holder_view(*record)) == HolderState::Alive) return std::optional<LeftoverLock>{};
      entry.host = record->host;
    }
  }
  entry.removable = marker_unchanged_longer_than(context, owner, kReleaseObservation);
  return std::optional<LeftoverLock>(std::move(entry));
}

Status collect_lock_folder(context::EngineContext& context, const fs::path& lock_folder,
                           std::vector<LeftoverLock>& out) {
  if (!exists_no_follow(lock_folder, context.file_system())) return {};
  auto names = list_lock_folder(context, lock_folder);
  if (!names) {
    if (!exists_no_follow(lock_folder, context.file_system())) return {};
    return fail(names.error().with_context(fmt::format("{}: {}", kReadFailure, names.error().to_string())));
  }
  std::sort(names->begin(), names->end());
  for (const auto& name : *names) {
    if (!is_listed_local_name(name)) continue;
    if (auto entry = BK_TRY(describe_leftover_lock_entry(context, lock_folder / name)))
      out.push_back(std::move(*entry));
  }
  return {};
}

LeftoverLock describe_remote(context::EngineContext& context, const LeftoverLockEntry& remote) {
  LeftoverLock entry;
  entry.kind = LeftoverLockKind::RemoteMarker;
  entry.marker = remote.key;
  entry.host = remote.host;
  std::uint64_t now = unix_seconds(lock_clock(context).wall_now());
  if (remote.acquired_epoch != 0 && remote.acquired_epoch <= now) entry.age = seconds(now - remote.acquired_epoch);
  entry.removable = remote.observed_unchanged;
  entry.remote = remote;
  return entry;
}

// The store of a repository without a local folder, and whether its storage
// honours conditional writes.
Result<bool> remote_storage_fences(const store::RepoStore& store) {
  return store::check_conditional_write_support(store, std::nullopt);
}

Result<std::uint64_t> remove_local(context::EngineContext& context, const LeftoverLock& entry) {
  if (const auto& seam = lock_services(context).before_leftover_removal) seam(entry.marker);
  auto removed = remove_marker_through_tombstone(context, entry.marker.parent_path(), entry.marker, *entry.seen);
  if (!removed) {
    return fail_other(fmt::format(
        "BrightKeeper could not remove the lock at {}. Check that this computer can change files at this backup "
        "location.",
        entry.marker.string()));
  }
  return *removed ? 1 : 0;
}

}  // namespace

Result<std::vector<LeftoverLockEntry>> list_leftover_locks(const store::RepoStore& store) {
  auto keys = BK_TRY(store::list_repository_keys(store, "locks/"));
  std::vector<LeftoverLockEntry> out;
  for (const auto& key : keys) {
    std::string_view name = key;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (!is_listed_remote_name(name)) continue;
    auto bytes = store::read_repository_object(store, key);
    if (!bytes) {
      if (bytes.error().is_not_found()) continue;
      return fail(bytes.error());
    }
    std::string content(bytes->begin(), bytes->end());
    auto lease = parse_lease_info(content);
    if (!lease || lease->released) continue;
    if (judge_lock_holder(store.context(), holder_view(*lease)) == HolderState::Alive) continue;
    LeftoverLockEntry entry;
    entry.owner = lease->owner;
    entry.key = key;
    entry.acquired_epoch = lease->acquired_epoch;
    entry.acquired_at = system_time_from_unix_seconds(lease->acquired_epoch);
    entry.host = lease->host;
    std::string material = remote_lock_observation_material(key, as_bytes(content));
    entry.observed_unchanged =
        observe_unchanged_lock(store.context(), as_bytes(material),
                               system_clock::time_point(seconds(lease->acquired_epoch)), kReleaseObservation);
    entry.content = std::move(content);
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::uint64_t> remove_remote_leftover_locks(const store::RepoStore& store,
                                                   const std::vector<LeftoverLockEntry>& entries) {
  std::uint64_t removed = 0;
  for (const auto& entry : entries) {
    auto lease = parse_lease_info(entry.content);
    if (!lease) continue;
    lease->released = true;
    lease->acquired_epoch = 0;
    std::string tombstone = serialize_lease_info(*lease);
    if (!BK_TRY(replace_lease_marker_if_matches(store, entry.key, as_bytes(entry.content), as_bytes(tombstone)))) continue;
    if (is_shared_lock_marker_key(entry.key)) (void)store::delete_repository_key(store, entry.key);
    ++removed;
  }
  return removed;
}

std::optional<LockInfo> read_claim_owner_record(context::EngineContext& context, const fs::path& claim) {
  auto owner = find_claim_owner_file(context, claim);
  if (!owner) return std::nullopt;
  auto record = read_lock_owner_record(context, *owner);
  if (!record) return std::nullopt;
  return *record;
}

Result<std::vector<LeftoverLock>> collect_leftover_locks(const repo::Repo& repo) {
  context::EngineContext& context = *repo.context;
  store::RepoStore store = repo::repository_store(repo);
  std::vector<LeftoverLock> out;
  if (auto root = BK_TRY(store::repository_root_local_path(store))) {
    BK_TRY_VOID(collect_lock_folder(context, *root / std::string(kLockFolderName), out));
    SwapClaims& claims = *lock_services(context).swap_claims;
    if (auto claim = BK_TRY(claims.inspect_repo_swap_claims(*root)); claim && claims.root_has_readable_config(*root)) {
      if (auto entry = BK_TRY(describe_leftover_lock_entry(context, *claim))) out.push_back(std::move(*entry));
    }
    return out;
  }
  if (BK_TRY(remote_storage_fences(store))) {
    for (const auto& remote : BK_TRY(list_leftover_locks(store))) out.push_back(describe_remote(context, remote));
    return out;
  }
  std::string identity = BK_TRY(captured_repository_identity(repo));
  fs::path folder = BK_TRY(coordination_folder(identity));
  BK_TRY_VOID(collect_lock_folder(context, folder / std::string(kLockFolderName), out));
  return out;
}

LeftoverLockSummary summarize_leftover_locks(context::EngineContext& context, const std::vector<LeftoverLock>& locks,
                                             std::uint64_t removed) {
  LeftoverLockSummary summary;
  summary.removed = removed;
  auto now = lock_clock(context).wall_now();
  for (const auto& lock : locks) {
    auto it = std::find_if(summary.holders.begin(), summary.holders.end(),
                           [&](const LeftoverHolder& h) { return h.computer_name == lock.host; });
    if (it == summary.holders.end()) {
      summary.holders.push_back({lock.host, lock.age, {}, true});
      it = summary.holders.end() - 1;
    }
    it->greatest_age = std::max(it->greatest_age, lock.age);
    it->all_removable = it->all_removable && lock.removable;
  }
  for (auto& holder : summary.holders) {
    holder.last_active = now - duration_cast<system_clock::duration>(holder.greatest_age);
  }
  return summary;
}

Result<LeftoverLockSummary> inspect_leftover_locks(const repo::Repo& repo) {
  return summarize_leftover_locks(*repo.context, BK_TRY(collect_leftover_locks(repo)), 0);
}

Result<LeftoverLockSummary> release_leftover_locks(const repo::Repo& repo, std::string_view phrase) {
  if (phrase != kReleaseConfirmationPhrase) {
    return fail_user(ErrorKind::InvalidRequest, fmt::format("Type {} exactly to release the lock.", kReleaseConfirmationPhrase));
  }
  context::EngineContext& context = *repo.context;
  auto locks = BK_TRY(collect_leftover_locks(repo));
  bool all_removable = std::all_of(locks.begin(), locks.end(), [](const LeftoverLock& l) { return l.removable; });
  if (!all_removable) return summarize_leftover_locks(context, locks, 0);

  std::uint64_t removed = 0;
  std::vector<LeftoverLockEntry> remote;
  for (const auto& lock : locks) {
    if (lock.remote) {
      remote.push_back(*lock.remote);
    } else {
      removed += BK_TRY(remove_local(context, lock));
    }
  }
  if (!remote.empty()) removed += BK_TRY(remove_remote_leftover_locks(repo::repository_store(repo), remote));
  return summarize_leftover_locks(context, BK_TRY(collect_leftover_locks(repo)), removed);
}

}  // namespace bk::repo_lock

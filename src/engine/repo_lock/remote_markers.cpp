#include "engine/repo_lock/remote_markers.hpp"

#include <fmt/format.h>

#include "engine/util/byte_text.hpp"
#include "engine/repo_lock/holder_text.hpp"
#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/repo_lock/observe.hpp"
#include "engine/store/conditional_write_check.hpp"
#include "platform/process_id.hpp"

namespace bk::repo_lock {
namespace {

using util::as_bytes;

std::uint64_t now_seconds(context::EngineContext& context) { return unix_seconds(lock_clock(context).wall_now()); }

LeaseInfo tombstone_of(LeaseInfo lease) {
  lease.released = true;
  lease.acquired_epoch = 0;
  return lease;
}

// Tombstones a stale marker read as `read`: true when it is free afterwards,
// else the holder found on a second read (an unknown holder when it was stale
// again).
Result<std::optional<LeaseInfo>> tombstone_stale(const store::RepoStore& store, std::string_view key,
                                                 const RemoteMarker& read, bool delete_after) {
  std::string tombstone = serialize_lease_info(tombstone_of(read.lease));
  if (BK_TRY(replace_lease_marker_if_matches(store, key, as_bytes(read.bytes), as_bytes(tombstone)))) {
    if (delete_after) (void)store::delete_repository_key(store, key);
    return std::optional<LeaseInfo>{};
  }
  auto again = BK_TRY(validate_remote_lock_marker(store, key));
  if (!again) return std::optional<LeaseInfo>{};
  if (lease_may_be_taken_over(store.context(), again->lease))
    return std::optional<LeaseInfo>(unknown_lease_holder(now_seconds(store.context())));
  return std::optional<LeaseInfo>(again->lease);
}

}  // namespace

EngineError unsafe_remote_coordination_error() { return EngineError::other(std::string(kUnsafeRemoteCoordination)); }

EngineError lock_location_busy_error() {
  return EngineError::user(ErrorKind::Conflict, std::string(kLocationBusy));
}

std::string shared_marker_key(std::string_view owner) { return fmt::format("locks/shared-{}.lock", owner); }

bool is_shared_lock_marker_key(std::string_view key) {
  if (key.size() <= 4 || !key.ends_with(".lock")) return false;
  std::string_view last = key.substr(key.rfind('/') == std::string_view::npos ? 0 : key.rfind('/') + 1);
  return last.size() > 6 && last.starts_with("shared-");
}

Result<ReplaceOutcome> replace_repository_object_if_matches(const store::RepoStore& store, std::string_view key,
                                                            store::ByteView expected, store::ByteView replacement) {
  auto answer = BK_TRY(store::swap_repository_object(store, key, expected, replacement));
  if (!answer) return ReplaceOutcome::Unsupported;
  return *answer ? ReplaceOutcome::Replaced : ReplaceOutcome::ContentDiffers;
}

Result<bool> replace_lease_marker_if_matches(const store::RepoStore& store, std::string_view key,
                                             store::ByteView expected, store::ByteView replacement) {
  switch (BK_TRY(replace_repository_object_if_matches(store, key, expected, replacement))) {
    case ReplaceOutcome::Replaced:
      return true;
    case ReplaceOutcome::ContentDiffers:
      return false;
    case ReplaceOutcome::Unsupported:
      break;
  }
  return fail(unsafe_remote_coordination_error());
}

Result<std::optional<RemoteMarker>> validate_remote_lock_marker(const store::RepoStore& store, std::string_view key) {
  auto bytes = store::read_repository_object(store, key);
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::optional<RemoteMarker>{};
    return fail(bytes.error());
  }
  std::string text(bytes->begin(), bytes->end());
  auto lease = parse_lease_info(text);
  if (!lease) {
    return fail_other(fmt::format(
        "BrightKeeper could not validate remote lock marker {}: {}. Refusing to access the repository concurrently.",
        key, lease.error().text()));
  }
  return std::optional<RemoteMarker>(RemoteMarker{std::move(*lease), std::move(text)});
}

Result<bool> lock_marker_equals(const store::RepoStore& store, std::string_view key, std::string_view bytes) {
  auto read = BK_TRY(validate_remote_lock_marker(store, key));
  return read && read->bytes == bytes;
}

Status write_remote_lock_marker(const store::RepoStore& store, std::string_view key, std::string_view owner) {
  auto read = BK_TRY(validate_remote_lock_marker(store, key));
  if (!read || read->lease.owner != owner || read->lease.released) return fail(lock_location_busy_error());
  if (!BK_TRY(replace_lease_marker_if_matches(store, key, as_bytes(read->bytes), as_bytes(read->bytes)))) {
    return fail(lock_location_busy_error());
  }
  return {};
}

bool is_abandoned_own_lease(context::EngineContext& context, const LeaseInfo& lease) {
  if (lease.pid != platform::current_process_id()) return false;
  if (judge_lock_holder(context, holder_view(lease)) != HolderState::Alive) return false;
  return !is_held_lease_owner(context, lease.owner) && !is_acquiring_owner(context, lease.owner) &&
         !lease_owner_active(context, lease.owner);
}

bool lease_may_be_taken_over(context::EngineContext& context, const LeaseInfo& lease) {
  if (lease.released) return true;
  if (judge_lock_holder(context, holder_view(lease)) == HolderState::Gone) return true;
  if (has_pending_release(context, lease.owner)) return true;
  return is_abandoned_own_lease(context, lease);
}

LeaseInfo unknown_lease_holder(std::uint64_t now) {
  LeaseInfo holder;
  holder.owner = "unknown";
  holder.host = "unknown";
  holder.operation = "backup";
  holder.mode = "shared";
  holder.acquired_epoch = now;
  return holder;
}

Result<std::optional<LeaseInfo>> examine_lock_marker(const store::RepoStore& store, std::string_view key) {
  auto read = BK_TRY(validate_remote_lock_marker(store, key));
  if (!read) return std::optional<LeaseInfo>{};
  if (read->lease.released && read->lease.acquired_epoch == 0) return std::optional<LeaseInfo>{};
  if (!lease_may_be_taken_over(store.context(), read->lease)) return std::optional<LeaseInfo>(read->lease);
  return tombstone_stale(store, key, *read, false);
}

Result<std::optional<LeaseInfo>> find_live_shared_lease(const store::RepoStore& store) {
  auto keys = BK_TRY(store::list_repository_keys(store, "locks/"));
  for (const auto& key : keys) {
    if (!is_shared_lock_marker_key(key)) continue;
    auto read = BK_TRY(validate_remote_lock_marker(store, key));
    if (!read) continue;
    if (!lease_may_be_taken_over(store.context(), read->lease)) return std::optional<LeaseInfo>(read->lease);
    auto holder = BK_TRY(tombstone_stale(store, key, *read, true));
    if (holder) return holder;
  }
  return std::optional<LeaseInfo>{};
}

Status claim_remote_lock_marker(const store::RepoStore& store, std::string_view key, const LeaseInfo& lease) {
  std::string bytes = serialize_lease_info(lease);
  switch (BK_TRY(store::create_repository_object(store, key, as_bytes(bytes)))) {
    case store::CreateOutcome::Created:
      return {};
    case store::CreateOutcome::Unsupported:
      return fail(unsafe_remote_coordination_error());
    case store::CreateOutcome::AlreadyPresent:
      break;
  }
  auto current = BK_TRY(validate_remote_lock_marker(store, key));
  if (!current) return fail(lock_location_busy_error());
  if (current->bytes == bytes) return {};
  context::EngineContext& context = store.context();
  if (!lease_may_be_taken_over(context, current->lease)) return fail(lease_conflict_error(context, current->lease));
  if (BK_TRY(replace_lease_marker_if_matches(store, key, as_bytes(current->bytes), as_bytes(bytes)))) {
    forget_pending_release(context, current->lease.owner);
    return {};
  }
  auto again = BK_TRY(validate_remote_lock_marker(store, key));
  if (!again) return fail(lock_location_busy_error());
  if (again->bytes == bytes) return {};
  return fail(lease_conflict_error(context, again->lease));
}

Result<RenewOutcome> renew_remote_lock_marker(const store::RepoStore& store, std::string_view key,
                                              std::string_view owner, std::uint64_t epoch) {
  auto read = BK_TRY(validate_remote_lock_marker(store, key));
  if (!read || read->lease.owner != owner || read->lease.released) return RenewOutcome::Lost;
  LeaseInfo renewed = read->lease;
  renewed.acquired_epoch = epoch;
  std::string bytes = serialize_lease_info(renewed);
  if (BK_TRY(replace_lease_marker_if_matches(store, key, as_bytes(read->bytes), as_bytes(bytes)))) {
    return RenewOutcome::Renewed;
  }
  return RenewOutcome::Lost;
}

Result<MarkerReleaseOutcome> release_remote_lock_marker(const store::RepoStore& store, std::string_view key,
                                                        std::string_view owner) {
  auto read = BK_TRY(validate_remote_lock_marker(store, key));
  if (!read || read->lease.owner != owner || read->lease.released) return MarkerReleaseOutcome::Released;
  std::string tombstone = serialize_lease_info(tombstone_of(read->lease));
  if (!BK_TRY(replace_lease_marker_if_matches(store, key, as_bytes(read->bytes), as_bytes(tombstone)))) {
    return MarkerReleaseOutcome::ChangedMeanwhile;
  }
  if (is_shared_lock_marker_key(key)) (void)store::delete_repository_key(store, key);
  return MarkerReleaseOutcome::Released;
}

Result<std::optional<LeaseInfo>> inspect_lock_marker(const store::RepoStore& store) {
  auto read = BK_TRY(validate_remote_lock_marker(store, kExclusiveMarkerKey));
  if (!read) return std::optional<LeaseInfo>{};
  context::EngineContext& context = store.context();
  if (read->lease.released || is_abandoned_own_lease(context, read->lease)) return std::optional<LeaseInfo>{};
  switch (judge_lock_holder(context, holder_view(read->lease))) {
    case HolderState::Alive:
      return std::optional<LeaseInfo>(read->lease);
    case HolderState::Gone:
      return std::optional<LeaseInfo>{};
    case HolderState::Unknown:
    case HolderState::OtherComputer:
      break;
  }
  if (remote_marker_unchanged_longer_than(context, kExclusiveMarkerKey, as_bytes(read->bytes),
                                          read->lease.acquired_epoch, kStaleObservation)) {
    return std::optional<LeaseInfo>{};
  }
  return std::optional<LeaseInfo>(read->lease);
}

}  // namespace bk::repo_lock

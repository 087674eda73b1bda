#include "engine/repo_lock/remote_lock.hpp"

#include "engine/util/byte_text.hpp"
#include "engine/repo_lock/holder_text.hpp"
#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/remote_markers.hpp"
#include "engine/store/conditional_write_check.hpp"

namespace bk::repo_lock {
namespace {

using util::as_bytes;

// Fails with the conflict of an active holder of `key`.
Status refuse_holder_of(const store::RepoStore& store, std::string_view key) {
  if (auto holder = BK_TRY(examine_lock_marker(store, key)))
    return fail(lease_conflict_error(store.context(), *holder));
  return {};
}

Status refuse_live_shared(const store::RepoStore& store) {
  if (auto holder = BK_TRY(find_live_shared_lease(store))) return fail(lease_conflict_error(store.context(), *holder));
  return {};
}

// Builds the lease for a written marker and confirms it.
Result<std::unique_ptr<RemoteLease>> confirmed_lease(const store::RepoStore& store, std::string_view key,
                                                     const std::string& owner) {
  auto lease = std::make_unique<RemoteLease>(store, std::string(key), owner);
  BK_TRY_VOID(write_remote_lock_marker(store, key, owner));
  return lease;
}

RepoLockGuard guard_of(std::unique_ptr<RemoteLease> lease) {
  lease->start_heartbeat();
  return RepoLockGuard::for_lease(std::move(lease));
}

Result<RepoLockGuard> acquire_exclusive(const store::RepoStore& store, const LeaseInfo& lease) {
  BK_TRY_VOID(refuse_live_shared(store));
  BK_TRY_VOID(refuse_holder_of(store, kWriterMarkerKey));
  BK_TRY_VOID(claim_remote_lock_marker(store, kExclusiveMarkerKey, lease));
  auto held = BK_TRY(confirmed_lease(store, kExclusiveMarkerKey, lease.owner));
  BK_TRY_VOID(refuse_live_shared(store));
  BK_TRY_VOID(refuse_holder_of(store, kWriterMarkerKey));
  return guard_of(std::move(held));
}

Result<RepoLockGuard> acquire_shared(const store::RepoStore& store, const LeaseInfo& lease) {
  BK_TRY_VOID(refuse_holder_of(store, kExclusiveMarkerKey));
  std::string key = shared_marker_key(lease.owner);
  std::string bytes = serialize_lease_info(lease);
  switch (BK_TRY(store::create_repository_object(store, key, as_bytes(bytes)))) {
    case store::CreateOutcome::Created:
      break;
    case store::CreateOutcome::AlreadyPresent:
      if (!BK_TRY(lock_marker_equals(store, key, bytes))) return fail(lock_location_busy_error());
      break;
    case store::CreateOutcome::Unsupported:
      return fail(unsafe_remote_coordination_error());
  }
  auto held = BK_TRY(confirmed_lease(store, key, lease.owner));
  BK_TRY_VOID(refuse_holder_of(store, kExclusiveMarkerKey));
  return guard_of(std::move(held));
}

}  // namespace

AcquiringOwner::AcquiringOwner(context::EngineContext& context, std::string owner)
    : context_(context), owner_(std::move(owner)) {
  register_acquiring_owner(context_, owner_);
}
AcquiringOwner::~AcquiringOwner() { unregister_acquiring_owner(context_, owner_); }

Result<std::unique_ptr<RemoteLease>> acquire_remote_writer_lease(const store::RepoStore& store,
                                                                 const LeaseInfo& lease) {
  AcquiringOwner acquiring(store.context(), lease.owner);
  BK_TRY_VOID(refuse_holder_of(store, kExclusiveMarkerKey));
  BK_TRY_VOID(claim_remote_lock_marker(store, kWriterMarkerKey, lease));
  auto held = BK_TRY(confirmed_lease(store, kWriterMarkerKey, lease.owner));
  BK_TRY_VOID(refuse_holder_of(store, kExclusiveMarkerKey));
  held->start_heartbeat();
  return held;
}

Result<RepoLockGuard> acquire_remote_repository_lock(const store::RepoStore& repo_store, LockMode mode,
                                                     std::string_view operation) {
  store::RepoStore store = lease_store(repo_store);
  if (!store.capabilities().conditional_writes) {
    if (mode != LockMode::Shared) return fail(unsafe_remote_coordination_error());
    return RepoLockGuard::for_lease(std::make_unique<RemoteLease>(store, std::nullopt, std::string()));
  }
  LeaseInfo lease = new_lease_info(store.context(), lock_mode_text(mode), operation);
  AcquiringOwner acquiring(store.context(), lease.owner);
  switch (mode) {
    case LockMode::Exclusive:
      return acquire_exclusive(store, lease);
    case LockMode::Writer: {
      auto held = BK_TRY(acquire_remote_writer_lease(store, lease));
      return RepoLockGuard::for_lease(std::move(held));
    }
    case LockMode::Shared:
      return acquire_shared(store, lease);
  }
  return fail_other("unknown lock mode");
}

Result<RepoLockGuard> inspect_remote_read_conflict(const store::RepoStore& store) {
  if (auto active = BK_TRY(inspect_lock_marker(store))) return fail(lease_conflict_error(store.context(), *active));
  return RepoLockGuard();
}

Result<RepoLockGuard> acquire_remote_read_lease(const store::RepoStore& repo_store, std::string_view operation) {
  store::RepoStore store = lease_store(repo_store);
  context::EngineContext& context = store.context();
  if (auto active = BK_TRY(inspect_lock_marker(store))) return fail(lease_conflict_error(context, *active));
  LeaseInfo lease = new_lease_info(context, "shared", operation);
  AcquiringOwner acquiring(context, lease.owner);
  std::string key = shared_marker_key(lease.owner);
  std::string bytes = serialize_lease_info(lease);
  switch (BK_TRY(store::create_repository_object(store, key, as_bytes(bytes)))) {
    case store::CreateOutcome::Created:
      break;
    case store::CreateOutcome::AlreadyPresent:
      return fail(lock_location_busy_error());
    case store::CreateOutcome::Unsupported:
      return fail(unsafe_remote_coordination_error());
  }
  auto held = BK_TRY(confirmed_lease(store, key, lease.owner));
  if (auto active = BK_TRY(inspect_lock_marker(store))) return fail(lease_conflict_error(context, *active));
  return guard_of(std::move(held));
}

}  // namespace bk::repo_lock

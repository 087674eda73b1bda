#include "engine/repo_lock/plan_hold.hpp"

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/repo_lock/coordination.hpp"
#include "engine/repo_lock/guarded_ops.hpp"
#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/local_lock.hpp"
#include "engine/repo_lock/observe.hpp"
#include "engine/repo_lock/owner_file.hpp"
#include "engine/repo_lock/remote_lock.hpp"
#include "engine/repo_lock/remote_markers.hpp"
#include "engine/repo_lock/repository_lock.hpp"
#include "engine/repo_lock/stale_sweep.hpp"
#include "engine/store/conditional_write_check.hpp"
#include "platform/file_system.hpp"
#include "platform/unicode_text.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAutomaticOperation = "automatic backup";

using util::as_bytes;

using platform::exists_no_follow;

std::string coordination_failure_text(const fs::path& claim) {
  return "BrightKeeper could not coordinate automatic backups at " + claim.string();
}

std::string claim_name_of(std::string_view name) {
  std::string out(name);
  if (out.ends_with(".lock")) out.resize(out.size() - 5);
  return out + ".claim";
}

// Whether a marker read from storage may be taken over; the stuck error for a
// live runner silent for 30 minutes.
Result<bool> remote_hold_may_be_taken(context::EngineContext& context, const std::string& key,
                                      const RemoteMarker& read) {
  if (read.lease.released || is_abandoned_own_lease(context, read.lease)) return true;
  bool old = remote_marker_unchanged_longer_than(context, key, as_bytes(read.bytes), read.lease.acquired_epoch,
                                                 kStaleObservation);
  switch (judge_lock_holder(context, holder_view(read.lease))) {
    case HolderState::Alive:
      if (old) return fail_user(ErrorKind::ActionNeeded, std::string(kAutomaticRunnerStuck));
      return false;
    case HolderState::Gone:
      return true;
    case HolderState::Unknown:
    case HolderState::OtherComputer:
      break;
  }
  return old;
}

}  // namespace

std::string automatic_plan_key_text(std::optional<std::string_view> lineage, std::string_view definition,
                                    std::string_view source) {
  return fmt::format("lineage={}\ndefinition={}\nsource={}", lineage.value_or("legacy"), definition,
                     platform::trim_unicode_white_space(source));
}

std::string automatic_hold_name(std::optional<std::string_view> lineage, std::string_view definition,
                                std::string_view source) {
  return "automatic-" + to_hex(Blake3::hash(automatic_plan_key_text(lineage, definition, source))) + ".lock";
}

bool automatic_hold_is_reclaimable(context::EngineContext& context, const fs::path& marker, bool& stuck) {
  auto st = context.file_system().status(marker);
  if (!st || st->kind != platform::EntryKind::File) return false;
  bool old = marker_unchanged_longer_than(context, marker, kStaleObservation);
  auto record = read_lock_owner_record(context, marker);
  if (!record) return old;
  switch (judge_lock_holder(context, holder_view(*record))) {
    case HolderState::Alive:
      if (old) stuck = true;
      return false;
    case HolderState::Gone:
      return !owner_file_flock_held(context, marker);
    case HolderState::Unknown:
    case HolderState::OtherComputer:
      break;
  }
  return old;
}

Result<std::optional<RepoLockGuard>> hold_automatic_plan_locally(context::EngineContext& context,
                                                                 const fs::path& folder, std::string_view name,
                                                                 std::shared_ptr<const store::RepoStore> attach) {
  fs::path lock_folder = folder / std::string(kLockFolderName);
  BK_TRY_VOID(context.file_system().create_folders(lock_folder));
  retry_pending_lock_releases(context, lock_folder);

  fs::path file_form = lock_folder / std::string(name);
  fs::path claim = lock_folder / claim_name_of(name);
  bool stuck = false;
  auto reclaimable = [&](const fs::path& marker) { return automatic_hold_is_reclaimable(context, marker, stuck); };
  reclaim_marker_if(context, lock_folder, file_form, reclaimable);
  reclaim_claim_if(context, lock_folder, claim, reclaimable);
  if (stuck) return fail_user(ErrorKind::ActionNeeded, std::string(kAutomaticRunnerStuck));
  if (exists_no_follow(file_form, context.file_system())) return std::optional<RepoLockGuard>{};

  if (auto made = context.file_system().create_folder(claim, platform::Permissions::OwnerWrites); !made) {
    if (made.error().is(IoKind::AlreadyExists)) return std::optional<RepoLockGuard>{};
    return fail(io_failure(coordination_failure_text(claim), made.error()));
  }
  fs::path owner = claim / ("owner-" + new_owner_token(context) + ".lock");
  auto held = write_lock_owner_file(context, owner, LockMode::Exclusive, kAutomaticOperation);
  if (!held) {
    (void)guarded_remove_tree(context, claim);
    return fail(held.error().with_context(coordination_failure_text(claim) + ": " + held.error().to_string()));
  }
  RepoLockGuard guard = RepoLockGuard::for_marker(context, owner, claim, std::move(*held));
  if (exists_no_follow(file_form, context.file_system())) return std::optional<RepoLockGuard>{};
  if (attach) guard.attach(std::move(attach));
  return std::optional<RepoLockGuard>(std::move(guard));
}

Result<std::optional<RepoLockGuard>> hold_automatic_plan_remotely(const store::RepoStore& repo_store,
                                                                  std::string_view name) {
  store::RepoStore store = lease_store(repo_store);
  context::EngineContext& context = store.context();
  std::string key = "locks/" + std::string(name);
  LeaseInfo lease = new_lease_info(context, "automatic", kAutomaticOperation);
  AcquiringOwner acquiring(context, lease.owner);
  std::string bytes = serialize_lease_info(lease);
  switch (BK_TRY(store::create_repository_object(store, key, as_bytes(bytes)))) {
    case store::CreateOutcome::Created:
      break;
    case store::CreateOutcome::Unsupported:
      return fail_other(std::string(kUnsafeAutomaticCoordination));
    case store::CreateOutcome::AlreadyPresent: {
      auto read = validate_remote_lock_marker(store, key);
      if (!read) {
        if (read.error().which() == EngineError::Case::Other) {
          return fail_other(fmt::format(
              "BrightKeeper could not validate automatic-run marker {}. Refusing to run two automatic backups.", key));
        }
        return fail(read.error());
      }
      if (!*read) return std::optional<RepoLockGuard>{};
      if (!BK_TRY(remote_hold_may_be_taken(context, key, **read))) return std::optional<RepoLockGuard>{};
      switch (BK_TRY(replace_repository_object_if_matches(store, key, as_bytes((*read)->bytes), as_bytes(bytes)))) {
        case ReplaceOutcome::Replaced:
          forget_pending_release(context, (*read)->lease.owner);
          break;
        case ReplaceOutcome::ContentDiffers:
          return std::optional<RepoLockGuard>{};
        case ReplaceOutcome::Unsupported:
          return fail_other(std::string(kUnsafeAutomaticCoordination));
      }
      break;
    }
  }
  auto held = std::make_unique<RemoteLease>(store, key, lease.owner);
  if (auto confirmed = write_remote_lock_marker(store, key, lease.owner); !confirmed) {
    held.reset();
    // Only a marker that another runner holds now means that runner has the
    // plan; any other failure is the storage's and is reported as it is.
    if (confirmed.error().is_user(ErrorKind::Conflict)) return fail_other(std::string(kAutomaticRunnerBusy));
    return fail(confirmed.error());
  }
  held->start_heartbeat();
  return std::optional<RepoLockGuard>(RepoLockGuard::for_lease(std::move(held)));
}

Result<std::optional<RepoLockGuard>> hold_automatic_plan(const repo::Repo& repo,
                                                         std::optional<std::string_view> lineage,
                                                         std::string_view definition, std::string_view source) {
  std::string identity = BK_TRY(captured_repository_identity(repo));
  std::string name = automatic_hold_name(lineage, definition, source);
  store::RepoStore store = repo::repository_store(repo);
  if (auto root = BK_TRY(store::repository_root_local_path(store)))
    return hold_automatic_plan_locally(*repo.context, *root, name);
  if (BK_TRY(store::check_conditional_write_support(store, std::nullopt))) {
    return hold_automatic_plan_remotely(store, name);
  }
  fs::path folder = BK_TRY(coordination_folder(identity));
  return hold_automatic_plan_locally(*repo.context, folder, name, std::make_shared<const store::RepoStore>(store));
}

}  // namespace bk::repo_lock

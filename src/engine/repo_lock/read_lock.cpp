#include "engine/repo_lock/read_lock.hpp"

#include <algorithm>
#include <memory>

#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/local_lock.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/repo_lock/owner_file.hpp"
#include "engine/repo_lock/remote_lock.hpp"
#include "engine/repo_lock/repository_lock.hpp"
#include "engine/repo_lock/stale_sweep.hpp"
#include "engine/repo_lock/swap_claims.hpp"
#include "engine/store/conditional_write_check.hpp"
#include "platform/file_system.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

MarkerPresence presence_in(const std::optional<std::vector<std::string>>& listing, std::string_view name) {
  if (!listing) return MarkerPresence::Unknown;
  return std::find(listing->begin(), listing->end(), name) != listing->end() ? MarkerPresence::Present
                                                                             : MarkerPresence::Absent;
}

// Reading without a marker, once no exclusive holder is active.
Result<RepoLockGuard> read_without_marker(context::EngineContext& context, const fs::path& lock_folder) {
  auto conflict = BK_TRY(inspect_exclusive_lock_files(context, lock_folder, std::nullopt));
  if (conflict) return fail(std::move(*conflict));
  return RepoLockGuard();
}

Result<RepoLockGuard> acquire_local_read_lock(context::EngineContext& context, const fs::path& root,
                                              std::string_view operation) {
  BK_TRY_VOID(check_swap_claims_for_read(context, root));
  fs::path lock_folder = root / std::string(kLockFolderName);
  if (auto made = context.file_system().create_folders(lock_folder); !made) {
    EngineError error = made.error();
    if (is_read_only_storage_error(error, false)) return read_without_marker(context, lock_folder);
    return fail(std::move(error));
  }
  sweep_stale_locks(context, lock_folder);
  if (auto conflict = BK_TRY(inspect_exclusive_lock_files(context, lock_folder, std::nullopt)))
    return fail(std::move(*conflict));

  fs::path marker = lock_folder / ("shared-" + new_owner_token(context) + ".lock");
  auto held = write_lock_owner_file(context, marker, LockMode::Shared, operation);
  if (!held) {
    if (is_read_only_storage_error(held.error(), false)) return RepoLockGuard();
    return fail(lock_error_for_write_failure(context, held.error(), marker, "Another BrightKeeper task"));
  }
  RepoLockGuard guard = RepoLockGuard::for_marker(context, marker, std::nullopt, std::move(*held));
  auto conflict = inspect_exclusive_holders(context, lock_folder);
  if (!conflict) return fail(conflict.error());
  if (*conflict) return fail(std::move(**conflict));
  BK_TRY_VOID(check_swap_claims_for_read(context, root));
  return guard;
}

}  // namespace

bool is_read_only_storage_error(const EngineError& error, bool conditional_check) {
  if (const IoError* io = error.io()) {
    if (io->is(IoKind::PermissionDenied) || io->is(IoKind::ReadOnlyFilesystem) || io->is(IoKind::StorageFull)) {
      return true;
    }
    if (auto code = io->raw_os_error()) {
      if (*code == 5 || *code == 19 || *code == 39 || *code == 112 || *code == 1295) return true;
    }
    return false;
  }
  if (!conditional_check) return false;
  return error.is_user(ErrorKind::DestinationCredentials) || error.is_user(ErrorKind::RepoReadOnly) ||
         error.is_user(ErrorKind::Forbidden) || error.is_user(ErrorKind::DestinationFull);
}

Status check_swap_claims_for_read(context::EngineContext& context, const fs::path& root) {
  SwapClaims& claims = *lock_services(context).swap_claims;
  auto claim = BK_TRY(claims.inspect_repo_swap_claims(root));
  if (!claim) return {};
  fs::path owner = find_claim_owner_file(context, *claim).value_or(*claim);
  if (claims.root_has_readable_config(root) &&
      !BK_TRY(is_lock_marker_held(context, *claim, owner, MarkerPresence::Present))) {
    return {};
  }
  return fail(claims.refuse_swap_claimed_root(context, root, *claim));
}

Result<std::optional<EngineError>> inspect_exclusive_lock_files(
    context::EngineContext& context, const fs::path& lock_folder,
    const std::optional<std::vector<std::string>>& listing) {
  fs::path lock_file = lock_folder / "exclusive.lock";
  if (BK_TRY(is_lock_marker_held(context, lock_file, lock_file, presence_in(listing, "exclusive.lock")))) {
    return conflict_from_lock_file(context, lock_file);
  }
  fs::path claim = lock_folder / "exclusive.claim";
  fs::path owner = find_claim_owner_file(context, claim).value_or(claim);
  if (BK_TRY(is_lock_marker_held(context, claim, owner, presence_in(listing, "exclusive.claim")))) {
    return conflict_from_claim_directory(context, claim);
  }
  return std::optional<EngineError>{};
}

Result<std::optional<EngineError>> inspect_exclusive_holders(context::EngineContext& context,
                                                             const fs::path& lock_folder) {
  auto names = BK_TRY(list_lock_folder(context, lock_folder));
  return inspect_exclusive_lock_files(context, lock_folder, names);
}

Result<RepoLockGuard> acquire_repo_lock(const repo::Repo& repo, std::string_view operation) {
  store::RepoStore store = repo::repository_store(repo);
  if (auto root = BK_TRY(store::repository_root_local_path(store)))
    return acquire_local_read_lock(*repo.context, *root, operation);
  auto supported = store::check_conditional_write_support(store, std::nullopt);
  if (!supported) {
    if (is_read_only_storage_error(supported.error(), true)) return inspect_remote_read_conflict(store);
    return fail(supported.error());
  }
  if (*supported) return acquire_remote_read_lease(store, operation);
  auto guard = BK_TRY(take_repo_coordination_lock(repo, LockMode::Shared, operation));
  guard.attach(std::make_shared<const store::RepoStore>(store));
  return guard;
}

}  // namespace bk::repo_lock

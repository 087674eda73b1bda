#include "engine/repo_lock/local_lock.hpp"

#include <vector>

#include <fmt/format.h>

#include "engine/repo_lock/guarded_ops.hpp"
#include "engine/repo_lock/heartbeat.hpp"
#include "engine/repo_lock/holder_text.hpp"
#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/repo_lock/owner_file.hpp"
#include "engine/repo_lock/stale_sweep.hpp"
#include "engine/repo/repo_services.hpp"
#include "engine/store/repo_store.hpp"
#include "platform/file_system.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTaskActor = "Another BrightKeeper task";
constexpr std::string_view kCleaningActor = "Another BrightKeeper task is cleaning up";

// Whether `path` exists; an error other than "not found" is the inspection failure.
Result<bool> marker_exists(context::EngineContext& context, const fs::path& path) {
  auto found = context.file_system().status(path);
  if (found) return true;
  if (found.error().is(IoKind::NotFound)) return false;
  return fail(io_failure("BrightKeeper could not inspect repository lock marker " + path.string(), found.error()));
}

// The conflict with an existing "exclusive.lock", then with the named claim.
Result<std::optional<EngineError>> existing_holder(context::EngineContext& context, const fs::path& lock_folder,
                                                   std::string_view claim_name) {
  fs::path lock_file = lock_folder / "exclusive.lock";
  if (BK_TRY(marker_exists(context, lock_file))) return conflict_from_lock_file(context, lock_file);
  fs::path claim = lock_folder / std::string(claim_name);
  if (BK_TRY(marker_exists(context, claim))) return conflict_from_claim_directory(context, claim);
  return std::optional<EngineError>{};
}

Status create_lock_folder(context::EngineContext& context, const fs::path& lock_folder) {
  BK_TRY_VOID(context.file_system().create_folders(lock_folder));
  return {};
}

// Re-checks after an own marker exists; the conflict releases the guard.
Result<RepoLockGuard> recheck(context::EngineContext& context, RepoLockGuard guard, const fs::path& lock_folder,
                              std::string_view claim_name) {
  auto found = find_lock_holder_marker(context, lock_folder, claim_name);
  if (!found) return fail(found.error());
  if (*found) return fail(std::move(**found));
  return guard;
}

Result<RepoLockGuard> run_mode(context::EngineContext& context, const fs::path& lock_folder, LockMode mode,
                               std::string_view operation) {
  switch (mode) {
    case LockMode::Shared:
      return take_shared_lock_files(context, lock_folder, operation);
    case LockMode::Writer:
      return take_writer_lock_files(context, lock_folder, operation);
    case LockMode::Exclusive:
      return take_exclusive_lock_files(context, lock_folder, operation);
  }
  return fail_other("unknown lock mode");
}

}  // namespace

Result<std::vector<std::string>> list_lock_folder(context::EngineContext& context, const fs::path& lock_folder) {
  const std::string failure = "BrightKeeper could not inspect the repository locks in " + lock_folder.string();
  auto folder = context.file_system().open_folder(lock_folder, platform::LinkAtEnd::Follow);
  if (!folder) return fail(io_failure(failure, folder.error()));
  std::vector<std::string> names;
  auto listed = folder->list([&](const platform::FolderEntry& entry) {
    names.push_back(entry.name);
    return true;
  });
  if (!listed) return fail(io_failure(failure, listed.error()));
  return names;
}

Result<std::optional<EngineError>> find_lock_holder_marker(context::EngineContext& context, const fs::path& lock_folder,
                                                           std::string_view claim_name) {
  auto names = BK_TRY(list_lock_folder(context, lock_folder));
  auto has = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  if (has("exclusive.lock")) return conflict_from_lock_file(context, lock_folder / "exclusive.lock");
  if (has(claim_name)) return conflict_from_claim_directory(context, lock_folder / std::string(claim_name));
  return std::optional<EngineError>{};
}

Result<std::optional<LockInfo>> find_shared_lock_holder(context::EngineContext& context, const fs::path& lock_folder) {
  auto folder = context.file_system().open_folder(lock_folder, platform::LinkAtEnd::Follow);
  if (!folder) {
    return fail(
        io_failure("BrightKeeper could not prove that no shared repository lock exists in " + lock_folder.string(),
                   folder.error()));
  }
  std::optional<std::string> first;
  auto listed = folder->list([&](const platform::FolderEntry& entry) {
    const std::string& name = entry.name;
    if (name.size() >= 7 && name.starts_with("shared-") && name.ends_with(".lock")) first = name;
    return !first;
  });
  if (!listed) {
    return fail(io_failure("BrightKeeper could not inspect every shared repository lock in " + lock_folder.string(),
                           listed.error()));
  }
  if (!first) return std::optional<LockInfo>{};
  if (auto record = read_lock_owner_record(context, lock_folder / *first))
    return std::optional<LockInfo>(std::move(*record));
  LockInfo unknown;
  unknown.host = "unknown";
  unknown.operation = "backup";
  unknown.mode = "shared";
  return std::optional<LockInfo>(std::move(unknown));
}

Result<RepoLockGuard> claim_lock_directory(context::EngineContext& context, const fs::path& claim, LockMode mode,
                                           std::string_view operation) {
  if (auto made = context.file_system().create_folder(claim, platform::Permissions::OwnerWrites); !made) {
    if (made.error().is(IoKind::AlreadyExists)) return fail(conflict_from_claim_directory(context, claim));
    EngineError error =
        io_failure(fmt::format("BrightKeeper could not claim this backup location ({})", claim.string()), made.error());
    if (error.is(ErrorCode::Permission) || error.cause()->is_io_kind(IoKind::ReadOnlyFilesystem))
      return fail(error.with_context(ErrorKind::Forbidden, error.text()));
    return fail(std::move(error));
  }
  fs::path owner = claim / ("owner-" + new_owner_token(context) + ".lock");
  auto held = write_lock_owner_file(context, owner, mode, operation);
  if (!held) {
    EngineError error = lock_error_for_write_failure(context, held.error(), owner, kCleaningActor);
    (void)guarded_remove_tree(context, claim);
    return fail(std::move(error));
  }
  return RepoLockGuard::for_marker(context, owner, claim, std::move(*held));
}

Result<RepoLockGuard> take_shared_lock_files(context::EngineContext& context, const fs::path& lock_folder,
                                             std::string_view operation) {
  if (auto holder = BK_TRY(existing_holder(context, lock_folder, "exclusive.claim"))) return fail(std::move(*holder));
  fs::path marker = lock_folder / ("shared-" + new_owner_token(context) + ".lock");
  auto held = write_lock_owner_file(context, marker, LockMode::Shared, operation);
  if (!held) return fail(lock_error_for_write_failure(context, held.error(), marker, kTaskActor));
  return recheck(context, RepoLockGuard::for_marker(context, marker, std::nullopt, std::move(*held)), lock_folder,
                 "exclusive.claim");
}

Result<RepoLockGuard> take_writer_lock_files(context::EngineContext& context, const fs::path& lock_folder,
                                             std::string_view operation) {
  if (auto holder = BK_TRY(existing_holder(context, lock_folder, "exclusive.claim"))) return fail(std::move(*holder));
  auto guard = BK_TRY(claim_lock_directory(context, lock_folder / "writer.claim", LockMode::Writer, operation));
  return recheck(context, std::move(guard), lock_folder, "exclusive.claim");
}

Result<RepoLockGuard> take_exclusive_lock_files(context::EngineContext& context, const fs::path& lock_folder,
                                                std::string_view operation) {
  if (auto holder = BK_TRY(existing_holder(context, lock_folder, "writer.claim"))) return fail(std::move(*holder));
  auto guard = BK_TRY(claim_lock_directory(context, lock_folder / "exclusive.claim", LockMode::Exclusive, operation));
  if (store::is_remote_drive_path(lock_folder)) {
    lock_clock(context).sleep_for(std::chrono::seconds(15));
  }
  guard = BK_TRY(recheck(context, std::move(guard), lock_folder, "writer.claim"));
  auto shared = find_shared_lock_holder(context, lock_folder);
  if (!shared) return fail(shared.error());
  if (*shared) return fail(holder_conflict_error(context, **shared, std::nullopt));
  return guard;
}

void ensure_space_reserve(context::EngineContext& context, const fs::path& lock_folder) {
  fs::path reserve = lock_folder / std::string(kSpaceReserveName);
  if (context.file_system().status(reserve)) return;
  std::vector<std::uint8_t> zeros(kSpaceReserveBytes, 0);
  (void)guarded_create_new_file(context, reserve, zeros);
}

bool remove_space_reserve(context::EngineContext& context, const fs::path& lock_folder) {
  return guarded_remove_file(context, lock_folder / std::string(kSpaceReserveName)).has_value();
}

bool is_out_of_space_error(const EngineError& error) { return error.is(ErrorCode::StorageFull); }

Result<RepoLockGuard> take_local_repository_lock(context::EngineContext& context, const fs::path& root, LockMode mode,
                                                 std::string_view operation) {
  const repo::RepositoryClaims& claims = repo::repository_claims(context);
  BK_TRY_VOID(claims.check_swap_claims(root));
  fs::path lock_folder = root / std::string(kLockFolderName);
  BK_TRY_VOID(create_lock_folder(context, lock_folder));
  BK_TRY_VOID(claims.check_swap_claims(root));
  sweep_stale_locks(context, lock_folder);
  if (mode != LockMode::Shared) ensure_space_reserve(context, lock_folder);
  auto guard = run_mode(context, lock_folder, mode, operation);
  if (!guard && mode == LockMode::Exclusive && is_out_of_space_error(guard.error()) &&
      remove_space_reserve(context, lock_folder)) {
    guard = run_mode(context, lock_folder, mode, operation);
  }
  if (!guard) return guard;
  if (auto refused = claims.check_swap_claims(root); !refused) {
    guard->release();
    return fail(refused.error());
  }
  return guard;
}

}  // namespace bk::repo_lock

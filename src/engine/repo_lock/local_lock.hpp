#pragma once
// The repository lock on a repository that has a local folder (a local or
// removable disk, a network share, a mounted disk image) or on a machine-local
// coordination folder.
//
// Modes: any number of shared holders and one writer may hold the lock
// together; an exclusive holder holds it alone. The lock folder "locks" under
// the root holds the claim folders "exclusive.claim" and "writer.claim" (each
// with one owner file "owner-{token}.lock"), one "shared-{token}.lock" file per
// shared holder, and ".space-reserve" (65,536 zero bytes that can be given
// back when the storage is full). A file "exclusive.lock" counts as an
// exclusive holder wherever it is found. Exclusion rests on atomic creation of
// a folder or file that must not exist; after its own marker exists every
// claimant looks again for the markers that exclude it. Acquisition never
// waits for a holder: a conflict ends the attempt at once. An exclusive
// claimant on a network drive waits 15 seconds after claiming before it looks
// again, so that a writer's slower view of the folder catches up. The swap
// claims beside a root (`repo::repository_claims` of the engine context) are
// checked before, during and after taking the lock.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/repo_lock/guard.hpp"
#include "engine/repo_lock/records.hpp"

namespace bk::repo_lock {

inline constexpr std::string_view kLockFolderName = "locks";
inline constexpr std::string_view kSpaceReserveName = ".space-reserve";
inline constexpr std::uint64_t kSpaceReserveBytes = 65536;

// The local protocol on `root` (a repository root or a coordination folder).
Result<RepoLockGuard> take_local_repository_lock(context::EngineContext& context, const std::filesystem::path& root,
                                                 LockMode mode, std::string_view operation);

// The three mode procedures on a lock folder.
Result<RepoLockGuard> take_shared_lock_files(context::EngineContext& context, const std::filesystem::path& lock_folder,
                                             std::string_view operation);
Result<RepoLockGuard> take_writer_lock_files(context::EngineContext& context, const std::filesystem::path& lock_folder,
                                             std::string_view operation);
Result<RepoLockGuard> take_exclusive_lock_files(context::EngineContext& context,
                                                const std::filesystem::path& lock_folder, std::string_view operation);

// Creates the claim folder and its owner file; the conflict with the holder
// when it exists already.
Result<RepoLockGuard> claim_lock_directory(context::EngineContext& context, const std::filesystem::path& claim,
                                           LockMode mode, std::string_view operation);
// The conflict with an "exclusive.lock" or the named claim of the lock folder,
// or nothing.
Result<std::optional<EngineError>> find_lock_holder_marker(context::EngineContext& context,
                                                           const std::filesystem::path& lock_folder,
                                                           std::string_view claim_name);
// The names in the lock folder.
Result<std::vector<std::string>> list_lock_folder(context::EngineContext& context,
                                                  const std::filesystem::path& lock_folder);
// The owner record of one shared holder (an unreadable one stands as host
// "unknown", operation "backup", mode "shared"), or nothing.
Result<std::optional<LockInfo>> find_shared_lock_holder(context::EngineContext& context,
                                                        const std::filesystem::path& lock_folder);

// Writes ".space-reserve" when it is missing; failures are ignored.
void ensure_space_reserve(context::EngineContext& context, const std::filesystem::path& lock_folder);
// Deletes ".space-reserve"; true when it was deleted.
bool remove_space_reserve(context::EngineContext& context, const std::filesystem::path& lock_folder);
// True for a lack of space: storage full or quota exceeded, also with context added.
bool is_out_of_space_error(const EngineError& error);

}  // namespace bk::repo_lock

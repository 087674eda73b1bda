#pragma once
// The read lock of restore-type operations (restores, previews, drills, reads
// out of images, starting a virtual machine). It is a shared lock: writers and
// other readers may work beside it, an exclusive holder keeps it out. Where no
// marker can be written (a write-protected disk, a share with read rights
// only, a full disk, a cloud account that may only read) the reading still
// goes on with an empty guard, but only after it made sure that no exclusive
// holder is active: that check is never skipped.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"
#include "engine/repo_lock/guard.hpp"

namespace bk::repo_lock {

Result<RepoLockGuard> acquire_repo_lock(const repo::Repo& repo, std::string_view operation);

// Failures after which reading goes on without a marker: access denied,
// read-only file system, storage full or quota exceeded (Windows codes 5, 19,
// 39, 112, 1295); with `conditional_check` also the kinds
// DestinationCredentials, RepoReadOnly, Forbidden and DestinationFull.
bool is_read_only_storage_error(const EngineError& error, bool conditional_check);

// Nothing, or the refusal to read a root whose swap claim is in force.
Status check_swap_claims_for_read(context::EngineContext& context, const std::filesystem::path& root);
// The conflict with a held "exclusive.lock" or "exclusive.claim" of the lock
// folder (their presence taken from `listing` when given), or nothing.
Result<std::optional<EngineError>> inspect_exclusive_lock_files(context::EngineContext& context,
                                                                const std::filesystem::path& lock_folder,
                                                                const std::optional<std::vector<std::string>>& listing);
Result<std::optional<EngineError>> inspect_exclusive_holders(context::EngineContext& context,
                                                             const std::filesystem::path& lock_folder);

}  // namespace bk::repo_lock

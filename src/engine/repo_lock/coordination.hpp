#pragma once
// Machine-local coordination of a repository whose storage cannot arbitrate
// between tasks (no atomic conditional writes): the tasks of this computer
// take the local lock on a folder of the application data folder named after
// the repository's identity, "repository-coordination/{identity}", so that two
// tasks on the same repository meet there through any destination or path.
// Tasks on other computers are not fenced.

#include <filesystem>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/repo_lock/guard.hpp"
#include "engine/repo_lock/records.hpp"

namespace bk::repo_lock {

inline constexpr std::string_view kCoordinationFolderName = "repository-coordination";
inline constexpr std::string_view kIdentityNotCaptured =
    "Repository identity was not captured when this backup location was opened. Close and reopen it before "
    "starting repository work.";

// Exactly 32 characters, each a digit or "a" to "f"; otherwise "Repository
// lineage is not a canonical 32-character lowercase hexadecimal identity."
Status validate_coordination_identity(std::string_view identity);
// The application data folder / "repository-coordination" / identity.
Result<std::filesystem::path> coordination_folder(std::string_view identity);
// The local lock of that folder (its lock folder is created as needed).
Result<RepoLockGuard> take_coordination_lock(context::EngineContext& context, std::string_view identity, LockMode mode,
                                             std::string_view operation);

}  // namespace bk::repo_lock

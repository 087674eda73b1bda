#pragma once
// Owner files of local locks: writing this process's record, reading a
// holder's record back, and the conflicts that describe a holder found in a
// lock folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo_lock/records.hpp"
#include "platform/file_system.hpp"

namespace bk::repo_lock {

inline constexpr std::string_view kOwnerRecordLabel = "repository lock owner metadata";
inline constexpr std::uint64_t kOwnerRecordCap = 65536;

// Creates `path` (it must not exist) holding this process's `LockInfo` as
// compact JSON. The answer is the open file with an exclusive flock on it: the
// holder keeps it for as long as it holds the lock, so that another process can
// see that a live process holds the marker (none when the protection service
// wrote the file).
Result<platform::File> write_lock_owner_file(context::EngineContext& context, const std::filesystem::path& path,
                                             LockMode mode, std::string_view operation);
// The owner record of a marker: one regular file of at most 65,536 bytes.
Result<LockInfo> read_lock_owner_record(context::EngineContext& context, const std::filesystem::path& path);
// True when a live process holds the flock of the marker's owner file.
bool owner_file_flock_held(context::EngineContext& context, const std::filesystem::path& path);
// Seconds since the marker's last write by this computer's clock (0 for a time
// in the future); nothing when it cannot be read.
std::optional<std::uint64_t> marker_age_seconds(context::EngineContext& context, const std::filesystem::path& path);
// The owner file of a claim folder: its first entry named "owner-" … ".lock";
// nothing when there is none or the folder cannot be read.
std::optional<std::filesystem::path> find_claim_owner_file(context::EngineContext& context,
                                                           const std::filesystem::path& claim);

// The conflict with the holder of a lock file (its age from the last write;
// an unreadable record describes an unknown holder, kind LeftoverLock).
EngineError conflict_from_lock_file(context::EngineContext& context, const std::filesystem::path& path);
// The conflict with the holder of a claim folder: its owner file, or an unknown
// holder with the folder's own age.
EngineError conflict_from_claim_directory(context::EngineContext& context, const std::filesystem::path& claim);
// For a failed owner-file write: the conflict with the file's holder when it
// exists already, else an I/O error of the same kind, "{actor} could not lock
// this backup location ({path}): {error}".
EngineError lock_error_for_write_failure(context::EngineContext& context, const EngineError& error,
                                         const std::filesystem::path& path, std::string_view actor);

}  // namespace bk::repo_lock

#pragma once
// The file operations of the lock code. A lock folder inside the backup folder
// that the protection service guards is changed only through the service: new
// owner files are handed to it and removals are asked of it. The service offers
// no rename, link, time change or folder removal, so those operations are
// refused inside the guarded folder with a sentence that says so; a rename
// across its boundary is refused as well. Outside it (and while the engine
// context has no protection service) these are the plain file-system
// operations. Links are never followed at the final component.

#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "platform/file_system.hpp"

namespace bk::repo_lock {

inline constexpr std::string_view kProtectedMoveRefusal = "A lock file can't move in or out of the protected backup folder.";

// Creates `path` with exactly `bytes` only when nothing exists there (an
// existing entry: the already-exists I/O error) and flushes it. Answers the
// open file (none when the protection service wrote it).
Result<platform::File> guarded_create_new_file(context::EngineContext& context, const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes);
// Sets the last-write time of the regular file `path` (a folder or a link:
// "repository lock heartbeat marker is not a regular file").
Status guarded_touch_file(context::EngineContext& context, const std::filesystem::path& path,
                          std::chrono::system_clock::time_point when);
// Renames without replacing anything at `to`.
Status guarded_rename(context::EngineContext& context, const std::filesystem::path& from,
                      const std::filesystem::path& to);
// A second name for the file `from` (never replacing `to`).
Status guarded_hard_link(context::EngineContext& context, const std::filesystem::path& from,
                         const std::filesystem::path& to);
Status guarded_remove_file(context::EngineContext& context, const std::filesystem::path& path);
// Removes an empty folder.
Status guarded_remove_folder(context::EngineContext& context, const std::filesystem::path& path);
// Removes a folder with everything in it (links inside are removed, not followed).
Status guarded_remove_tree(context::EngineContext& context, const std::filesystem::path& path);

}  // namespace bk::repo_lock

#pragma once
// Finding a computer's repository in a folder destination. A destination
// folder that holds config.json is a repository itself (any computer's);
// otherwise each computer has a container below the product folder,
// "BrightKeeper/<name>.bkeeper" (new containers) or "BrightKeeper/<name>".
// A computer whose name changed, a drive that came back under another mount
// path, or an extra copy bound to the destination keeps its container through
// the saved backup folders.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/saved_folders.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {

// Whether the container of `computer` exists at `root` (either form).
Result<bool> container_exists(platform::FileSystem& files, const std::filesystem::path& root,
                              std::string_view computer);

// Among the names saved under drive-folder keys, the first (in byte order)
// whose container exists decides: the name saved under this destination's own
// drive key is used when its container exists; otherwise `proposed`.
Result<std::string> resolve_drive_folder_backup_name(context::EngineContext& context, const std::filesystem::path& root,
                                                     const std::string& proposed, const SavedBackupFolders& saved);

// The computer whose container keeps `computer`'s backups at `root`: another
// computer's name unchanged; for this computer, its saved folder name while
// that container exists, else its own name, else a drive-bound earlier name.
Result<std::string> resolve_container_name(context::EngineContext& context, const std::filesystem::path& root,
                                           const std::string& computer);

// "copy:" + this root's drive-folder key, when a container bound to a drive
// copy exists at the root.
Result<std::optional<std::string>> find_drive_folder_binding(context::EngineContext& context,
                                                             const std::filesystem::path& root,
                                                             const SavedBackupFolders& saved);

// Decides whether a copy binding saved under a "copy:" key belongs to the
// destination being opened (its saved plans still push copies there).
using CopyBindingFilter = std::function<bool(const SavedBackupFolders& saved, const std::string& copy_key)>;

// This computer's folder name at a folder destination. Without a filter, an
// extra copy bound to the destination is found too; with one, only when the
// filter confirms the binding.
Result<std::string> resolve_machine_folder(context::EngineContext& context, const std::filesystem::path& root,
                                           const CopyBindingFilter* filter = nullptr);

// The repository folder of `computer` at `root`: root itself when it holds
// config.json; the one container form that exists; the ".bkeeper" form when
// neither exists (where a new one is made); refused when both exist.
Result<std::filesystem::path> locate_repository_root(context::EngineContext& context, const std::filesystem::path& root,
                                                     const std::string& computer);
Result<std::filesystem::path> locate_repository_for_this_computer(context::EngineContext& context,
                                                                  const std::filesystem::path& root);

// For recovery tools: the container of the requested computer, or the only
// one, or the default computer's among several.
Result<std::filesystem::path> locate_repository_for_computer(context::EngineContext& context,
                                                             const std::filesystem::path& root,
                                                             std::optional<std::string_view> requested,
                                                             const std::string& default_computer);

// Records the computer of a container below root's product folder as the
// destination's backup folder; nothing for other folders. Never fails.
void remember_container_for_destination(context::EngineContext& context, const std::filesystem::path& root,
                                        const std::filesystem::path& repository);

// A folder "BrightKeeper/*.unencrypted-copy" (real folder) whose configuration
// (or extra-copy owner marker) names `computer` and no encryption.
Result<std::optional<std::filesystem::path>> find_unencrypted_copy_folder(platform::FileSystem& files,
                                                                          const std::filesystem::path& root,
                                                                          std::string_view computer);

// Renames the container of `computer` to "<container>.unencrypted-copy".
Result<std::filesystem::path> set_aside_unencrypted_extra_copy(context::EngineContext& context,
                                                               const std::filesystem::path& root,
                                                               const std::string& computer);

}  // namespace bk::repo

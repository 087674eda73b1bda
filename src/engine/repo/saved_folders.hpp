#pragma once
// The saved backup folders: `repository-folders.json` in the application data
// folder, a map from a destination key to the computer folder name used there.
//
//   "local:{folder path without trailing separators}"   a folder destination
//   "drive-folder:{volume identity}|{folder below the mount point}"  the same, by drive
//   "remote:{verification identity}"                    a provider destination
//   "copy:{one of the keys above}"                      an extra copy pushed there
//   "copy-plans:{copy key}"                             plan ids pushing that copy, joined by ","
//
// Reading never fails its caller (a problem is written to standard error and
// the map counts as empty); saving never fails its caller either. Saves are one
// app-data transaction each, so processes never interleave a read-modify-write.
// A saved name counts only when it passes `validate_machine_name`.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {

using SavedBackupFolders = std::map<std::string, std::string>;

inline constexpr std::string_view kSavedFoldersFileName = "repository-folders.json";
inline constexpr std::string_view kSavedFoldersLabel = "saved backup folders";
inline constexpr std::uint64_t kSavedFoldersMaxBytes = 1048576;

Result<std::filesystem::path> repository_folders_path();
SavedBackupFolders load_saved_backup_folders(platform::FileSystem& files);
// Records one entry unless it is already there; a damaged file is replaced.
void save_destination_backup_folder(context::EngineContext& context, const std::string& key, const std::string& folder);

// The name saved under `key` when it is a valid computer folder name.
std::optional<std::string> saved_computer_name(const SavedBackupFolders& saved, const std::string& key);

inline std::string copy_key(std::string_view key) { return "copy:" + std::string(key); }
inline std::string copy_plans_key(std::string_view copy) { return "copy-plans:" + std::string(copy); }

// True when `folder` (not this computer's name) was taken from the "copy:"
// entry of `key` and `key` has no usable entry of its own.
bool folder_came_from_copy_mapping(context::EngineContext& context, const SavedBackupFolders& saved,
                                   const std::string& key, std::string_view folder);

// The saved name for a local destination folder, when valid.
std::optional<std::string> saved_backup_folder_for_local_path(platform::FileSystem& files,
                                                              const std::filesystem::path& folder);

// Remembers that the folder destination uses the container of `computer`
// (under its local key and its drive key), unless the name is already saved
// there or comes from a copy binding of the destination.
void remember_backup_folder(context::EngineContext& context, const std::filesystem::path& folder,
                            const std::string& computer);

// Remembers the computer folder of an extra copy pushed under `copy_key`, with
// the plans that push copies there ("," joined ids; nothing when empty).
void remember_copy_backup_folder(context::EngineContext& context, const std::string& copy_key_text,
                                 const std::string& computer, std::string_view copy_plan_ids);

}  // namespace bk::repo

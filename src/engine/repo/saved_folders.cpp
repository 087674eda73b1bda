#include "engine/repo/saved_folders.hpp"

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "engine/files/bounded_file.hpp"
#include "engine/files/durable_replace.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/record/record.hpp"
#include "engine/repo/config.hpp"
#include "engine/repo/drive_identity.hpp"
#include "engine/repo/layout.hpp"
#include "platform/app_data.hpp"
#include "platform/process_id.hpp"

namespace bk::repo {
namespace fs = std::filesystem;

namespace {

// Process-wide, like the process id the temporary names carry.
std::atomic<std::uint64_t> g_temp_counter{0};

// The map as stored, or nothing when the file does not exist.
Result<std::optional<SavedBackupFolders>> read_saved_file(platform::FileSystem& files, const fs::path& path) {
  if (!BK_TRY(repository_path_exists(files, path))) return std::optional<SavedBackupFolders>();
  auto bytes = BK_TRY(files::read_regular_file_bounded(path, kSavedFoldersLabel, kSavedFoldersMaxBytes, files));
  std::string_view text = util::as_text(bytes);
  return std::optional(BK_TRY(record::from_json<SavedBackupFolders>(text)));
}

void warn_save(const EngineError& error) {
  std::fprintf(stderr, "BrightKeeper could not save the backup folder for a destination: %s\n",
               error.to_string().c_str());
}

void warn_unflushed(const IoError& error) {
  std::fprintf(stderr,
               "BrightKeeper saved the backup folder for a destination, but the change may not survive a crash yet: "
               "%s\n",
               error.to_string().c_str());
}

Result<platform::Replaced> save_entry(context::EngineContext& context, const std::string& key,
                                      const std::string& folder) {
  fs::path path = BK_TRY(repository_folders_path());
  auto transaction = BK_TRY(platform::lock_app_data_files({fmt::format("{}.lock", kSavedFoldersFileName)}));
  SavedBackupFolders saved;
  if (auto current = read_saved_file(context.file_system(), path)) {
    if (*current) saved = std::move(**current);
  } else if (current.error().which() != EngineError::Case::Json) {
    return fail(current.error());
  }
  if (auto it = saved.find(key); it != saved.end() && it->second == folder) return platform::Replaced{};
  saved[key] = folder;
  std::string text = record::to_json_pretty(saved);
  fs::path temp = path.parent_path() / fmt::format("{}.tmp-{}-{}", kSavedFoldersFileName,
                                                    platform::current_process_id(), g_temp_counter++);
  return files::replace_file_through_temporary(context, temp, path, util::as_bytes(text));
}

}  // namespace

Result<fs::path> repository_folders_path() { return BK_TRY(platform::app_data_dir()) / kSavedFoldersFileName; }

SavedBackupFolders load_saved_backup_folders(platform::FileSystem& files) {
  auto path = repository_folders_path();
  Result<std::optional<SavedBackupFolders>> read =
      path ? read_saved_file(files, *path) : Result<std::optional<SavedBackupFolders>>(fail(path.error()));
  if (!read) {
    std::fprintf(stderr, "BrightKeeper could not read its saved backup folders: %s\n", read.error().to_string().c_str());
    return {};
  }
  return read->value_or(SavedBackupFolders{});
}

void save_destination_backup_folder(context::EngineContext& context, const std::string& key,
                                    const std::string& folder) {
  auto saved = save_entry(context, key, folder);
  if (!saved)
    warn_save(saved.error());
  else if (saved->unflushed)
    warn_unflushed(*saved->unflushed);
}

std::optional<std::string> saved_computer_name(const SavedBackupFolders& saved, const std::string& key) {
  auto it = saved.find(key);
  if (it == saved.end() || !validate_machine_name(it->second)) return std::nullopt;
  return it->second;
}

bool folder_came_from_copy_mapping(context::EngineContext& context, const SavedBackupFolders& saved,
                                   const std::string& key, std::string_view folder) {
  if (folder == context.computer().name()) return false;
  if (saved_computer_name(saved, key)) return false;
  auto copied = saved_computer_name(saved, copy_key(key));
  return copied && *copied == folder;
}

std::optional<std::string> saved_backup_folder_for_local_path(platform::FileSystem& files, const fs::path& folder) {
  return saved_computer_name(load_saved_backup_folders(files), local_destination_key(folder));
}

void remember_backup_folder(context::EngineContext& context, const fs::path& folder, const std::string& computer) {
  SavedBackupFolders saved = load_saved_backup_folders(context.file_system());
  std::string local = local_destination_key(folder);
  if (auto it = saved.find(local); it != saved.end() && it->second == computer) return;
  if (folder_came_from_copy_mapping(context, saved, local, computer)) return;
  std::optional<std::string> drive = destination_path_identity(context, folder);
  if (drive && folder_came_from_copy_mapping(context, saved, *drive, computer)) return;
  if (!validate_machine_name(computer)) return;
  save_destination_backup_folder(context, local, computer);
  if (drive) save_destination_backup_folder(context, *drive, computer);
}

void remember_copy_backup_folder(context::EngineContext& context, const std::string& copy_key_text,
                                 const std::string& computer, std::string_view copy_plan_ids) {
  if (!validate_machine_name(computer)) return;
  if (!copy_plan_ids.empty())
    save_destination_backup_folder(context, copy_plans_key(copy_key_text), std::string(copy_plan_ids));
  save_destination_backup_folder(context, copy_key_text, computer);
}

}  // namespace bk::repo

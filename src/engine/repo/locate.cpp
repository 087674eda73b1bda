#include "engine/repo/locate.hpp"

#include <cstdio>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/files/bounded_file.hpp"
#include "engine/repo/config.hpp"
#include "engine/repo/containers.hpp"
#include "engine/repo/drive_identity.hpp"
#include "engine/repo/layout.hpp"
#include "platform/file_system.hpp"
#include "platform/unicode_text.hpp"

namespace bk::repo {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReplicaOwnerFileName = ".brightkeeper-replica-owner.json";

// Whether something exists at the path (links followed); "not found" is false.
Result<bool> exists_following(platform::FileSystem& files, const fs::path& path) {
  auto found = files.status_following(path);
  if (found) return true;
  if (found.error().is(IoKind::NotFound) || found.error().is(IoKind::NotADirectory)) return false;
  return fail(found.error());
}

std::string join_names(const std::vector<ContainerEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += ", ";
    out += e.computer;
  }
  return out;
}

// The entry of `computer`; two entries of that name are refused.
Result<std::optional<fs::path>> find_computer_container(const std::vector<ContainerEntry>& entries,
                                                        std::string_view computer) {
  std::optional<fs::path> found;
  for (const auto& e : entries) {
    if (e.computer != computer) continue;
    if (found)
      return fail_other(fmt::format("There are two backups for the computer {}: {} and {}. Open the exact folder you want.",
                                    computer, found->string(), e.folder.string()));
    found = e.folder;
  }
  return found;
}

using platform::is_folder_no_follow;

// A plaintext lineage document for `computer` in the folder: its configuration
// (or, without one, its extra-copy owner marker) names the computer and carries
// no encryption identity.
Result<bool> holds_plaintext_lineage(platform::FileSystem& files, const fs::path& folder, std::string_view computer) {
  fs::path doc = folder / kConfigFileName;
  if (!BK_TRY(repository_path_exists(files, doc))) doc = folder / kReplicaOwnerFileName;
  auto bytes = BK_TRY(files::read_regular_file_bounded(doc, "plaintext lineage document", kRepoConfigMaxBytes, files));
  nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!value.is_object()) return false;
  auto name = value.find("machine_name");
  if (name == value.end() || !name->is_string() || name->get<std::string>() != computer) return false;
  if (auto enc = value.find("encryption"); enc != value.end() && !enc->is_null()) return false;
  return true;
}

}  // namespace

Result<bool> container_exists(platform::FileSystem& files, const fs::path& root, std::string_view computer) {
  if (BK_TRY(exists_following(files, suffixed_container_path(root, computer)))) return true;
  return exists_following(files, plain_container_path(root, computer));
}

Result<std::string> resolve_drive_folder_backup_name(context::EngineContext& context, const fs::path& root,
                                                     const std::string& proposed, const SavedBackupFolders& saved) {
  std::set<std::string> candidates;
  for (const auto& [key, value] : saved)
    if (key.starts_with("drive-folder:") && value != proposed && validate_machine_name(value)) candidates.insert(value);
  for (const std::string& candidate : candidates) {
    if (!BK_TRY(container_exists(context.file_system(), root, candidate))) continue;
    std::optional<std::string> own_key = destination_path_identity(context, root);
    if (!own_key) return proposed;
    std::optional<std::string> bound = saved_computer_name(saved, *own_key);
    if (!bound || *bound == proposed) return proposed;
    return BK_TRY(container_exists(context.file_system(), root, *bound)) ? *bound : proposed;
  }
  return proposed;
}

Result<std::string> resolve_container_name(context::EngineContext& context, const fs::path& root,
                                           const std::string& computer) {
  if (computer != context.computer().name()) return computer;
  SavedBackupFolders saved = load_saved_backup_folders(context.file_system());
  if (auto name = saved_computer_name(saved, local_destination_key(root))) {
    if (*name == computer) return computer;
    return BK_TRY(container_exists(context.file_system(), root, *name)) ? *name : computer;
  }
  if (BK_TRY(container_exists(context.file_system(), root, computer))) return computer;
  return resolve_drive_folder_backup_name(context, root, computer, saved);
}

Result<std::optional<std::string>> find_drive_folder_binding(context::EngineContext& context, const fs::path& root,
                                                             const SavedBackupFolders& saved) {
  for (const auto& [key, value] : saved) {
    if (!key.starts_with("copy:drive-folder:")) continue;
    auto name = saved_computer_name(saved, key);
    if (!name || !BK_TRY(container_exists(context.file_system(), root, *name))) continue;
    std::optional<std::string> own = destination_path_identity(context, root);
    if (!own) return std::optional<std::string>();
    return std::optional(copy_key(*own));
  }
  return std::optional<std::string>();
}

Result<std::string> resolve_machine_folder(context::EngineContext& context, const fs::path& root,
                                           const CopyBindingFilter* filter) {
  std::string chosen = BK_TRY(resolve_container_name(context, root, context.computer().name()));
  if (BK_TRY(container_exists(context.file_system(), root, chosen))) return chosen;
  SavedBackupFolders saved = load_saved_backup_folders(context.file_system());
  std::vector<std::string> keys = {copy_key(local_destination_key(root))};
  if (auto drive = BK_TRY(find_drive_folder_binding(context, root, saved))) keys.push_back(*drive);
  for (const std::string& key : keys) {
    auto name = saved_computer_name(saved, key);
    if (!name || !BK_TRY(container_exists(context.file_system(), root, *name))) continue;
    if (!filter || (*filter)(saved, key)) return *name;
  }
  return chosen;
}

Result<fs::path> locate_repository_root(context::EngineContext& context, const fs::path& root,
                                        const std::string& computer) {
  if (BK_TRY(exists_following(context.file_system(), root / kConfigFileName))) return root;
  BK_TRY_VOID(validate_machine_name(computer));
  std::string name = BK_TRY(resolve_container_name(context, root, computer));
  fs::path suffixed = suffixed_container_path(root, name), plain = plain_container_path(root, name);
  bool a = BK_TRY(exists_following(context.file_system(), suffixed));
  bool b = BK_TRY(exists_following(context.file_system(), plain));
  if (a && b)
    return fail_other(fmt::format(
        "This destination contains two BrightKeeper containers for the same computer: {} and {}. BrightKeeper will "
        "not guess which backup is authoritative; review or repair the duplicate locations first.",
        suffixed.string(), plain.string()));
  return b ? plain : suffixed;
}

Result<fs::path> locate_repository_for_this_computer(context::EngineContext& context, const fs::path& root) {
  std::string computer = BK_TRY(resolve_machine_folder(context, root));
  return locate_repository_root(context, root, computer);
}

Result<fs::path> locate_repository_for_computer(context::EngineContext& context, const fs::path& root,
                                                std::optional<std::string_view> requested,
                                                const std::string& default_computer) {
  if (BK_TRY(exists_following(context.file_system(), root / kConfigFileName))) return root;
  std::vector<ContainerEntry> entries;
  fs::path product = product_folder(root);
  std::optional<fs::path> listed;
  fs::path trimmed = root;
  while (trimmed.has_relative_path() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
  auto product_status = context.file_system().status_following(product);
  if (product_status && product_status->kind == platform::EntryKind::Folder)
    listed = product;
  else if (trimmed.filename() == kProductFolderName)
    listed = root;
  if (listed) entries = BK_TRY(list_computer_containers(context, *listed));
  std::string_view wanted = requested ? platform::trim_unicode_white_space(*requested) : std::string_view();
  if (!wanted.empty()) {
    if (auto found = BK_TRY(find_computer_container(entries, wanted))) return *found;
    return fail_other(fmt::format("No backup from a computer named {} was found in {}. Backups found: {}.", wanted,
                                  root.string(), entries.empty() ? std::string("none") : join_names(entries)));
  }
  if (entries.empty())
    return fail_other(fmt::format(
        "No BrightKeeper backup was found in {}. Choose the drive or folder that holds the BrightKeeper folder.",
        root.string()));
  if (entries.size() == 1) return entries.front().folder;
  if (auto found = BK_TRY(find_computer_container(entries, default_computer))) return *found;
  return fail_other(fmt::format("{} holds backups from more than one computer: {}. Choose one with --computer NAME.",
                                root.string(), join_names(entries)));
}

void remember_container_for_destination(context::EngineContext& context, const fs::path& root,
                                        const fs::path& repository) {
  if (auto computer = container_computer_name(root, repository)) remember_backup_folder(context, root, *computer);
}

Result<std::optional<fs::path>> find_unencrypted_copy_folder(platform::FileSystem& files, const fs::path& root,
                                                             std::string_view computer) {
  const fs::path product = product_folder(root);
  auto folder = files.open_folder(product, platform::LinkAtEnd::Follow);
  if (!folder) {
    if (folder.error().is(IoKind::NotFound)) return std::optional<fs::path>();
    return fail(folder.error());
  }
  std::optional<fs::path> found;
  auto listed = folder->list([&](const platform::FolderEntry& listed_entry) {
    fs::path entry = product / listed_entry.name;
    if (!platform::utf8_lossy(listed_entry.name).ends_with(kUnencryptedCopySuffix)) return true;
    if (!is_folder_no_follow(entry, files)) return true;
    if (holds_plaintext_lineage(files, entry, computer).value_or(false)) found = std::move(entry);
    return !found;
  });
  if (!listed) return fail(listed.error());
  return found;
}

Result<fs::path> set_aside_unencrypted_extra_copy(context::EngineContext& context, const fs::path& root,
                                                  const std::string& computer) {
  fs::path folder = BK_TRY(locate_repository_root(context, root, computer));
  if (!container_computer_name(root, folder))
    return fail_other("the extra copy is the chosen folder itself, which is never renamed");
  if (BK_TRY(find_unencrypted_copy_folder(context.file_system(), root, computer)))
    return fail_other("an older unencrypted copy is still set aside there");
  fs::path target = BK_TRY(sibling_path(folder, kUnencryptedCopySuffix));
  if (BK_TRY(repository_path_exists(context.file_system(), target)))
    return fail_other("a folder with the old copy's name is already there");
  BK_TRY_VOID(context.file_system().rename_no_replace(folder, target));
  return target;
}

}  // namespace bk::repo

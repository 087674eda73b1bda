#include "engine/repo/destination_access.hpp"

#include <fmt/format.h>

#include "engine/repo/drive_identity.hpp"
#include "engine/repo/repo_services.hpp"
#include "platform/unicode_text.hpp"

namespace bk::repo {
namespace fs = std::filesystem;
using namespace destination;

namespace {

// The folder at `path` must be on the drive recorded as `recorded`.
Status verify_drive(context::EngineContext& context, const fs::path& path, const std::string& recorded,
                    std::string_view label) {
  std::string current = BK_TRY(identify_destination_volume(context, path));
  if (current == recorded) return {};
  if (!is_stable_volume_identity(current) || !is_stable_volume_identity(recorded))
    return fail_user(ErrorKind::DriveUnconfirmed,
                     fmt::format("BrightKeeper can't tell whether {} is on the {} that was set up. Connect that drive, "
                                 "or choose the folder again in Destinations.",
                                 path.string(), label));
  return fail_user(ErrorKind::WrongDrive,
                   fmt::format("A different drive is connected at {}, not the {} that was set up.", path.string(),
                               label));
}

}  // namespace

std::optional<fs::path> destination_folder(const Destination& d) {
  if (auto* local = std::get_if<LocalDestination>(&d.value)) return fs::path(local->path);
  if (auto* share = std::get_if<NetworkShareDestination>(&d.value)) {
    if (share->resolved_path && !share->resolved_path->empty()) return fs::path(*share->resolved_path);
    return std::nullopt;
  }
  if (auto* image = std::get_if<DiskImageDestination>(&d.value)) {
    if (!image->mount_path || !platform::is_valid_utf8(*image->mount_path)) return std::nullopt;
    std::string_view trimmed = platform::trim_unicode_white_space(*image->mount_path);
    if (trimmed.empty()) return std::nullopt;
    return fs::path(std::string(trimmed));
  }
  return std::nullopt;
}

Status locate_backup_drive(context::EngineContext& context, const Destination& d) {
  if (auto* local = std::get_if<LocalDestination>(&d.value)) {
    if (!local->filesystem_id) return {};
    return verify_drive(context, local->path, *local->filesystem_id, "backup drive");
  }
  if (auto* image = std::get_if<DiskImageDestination>(&d.value)) {
    std::optional<fs::path> mount = destination_folder(d);
    if (!mount) return fail_other("Disk image must be mounted before repository access.");
    if (!image->filesystem_id)
      return fail_other("Disk-image mount identity is missing; reconnect the disk image before backup access.");
    return verify_drive(context, *mount, *image->filesystem_id, "disk-image mount");
  }
  return {};
}

EngineError provider_unavailable_error(const Destination& d) {
  return EngineError::user(
      ErrorKind::UnsupportedDestination,
      fmt::format("BrightKeeper can't reach {} storage in this version yet. Choose a folder, a drive or a connected "
                  "network share.",
                  destination_kind_name(d.kind())));
}

bool copy_binding_confirmed(context::EngineContext& context, const SavedBackupFolders& saved,
                            const std::string& copy_key, const Destination& d) {
  const CopyBindingConfirmation& confirmation = context.repo_services().copy_binding_confirmation;
  return confirmation && confirmation(saved, copy_key, d);
}

std::shared_ptr<ProviderAccess> provider_access(context::EngineContext& context) {
  return context.repo_services().provider_access;
}

}  // namespace bk::repo

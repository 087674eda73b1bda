#include "engine/repo/drive_identity.hpp"

#include <vector>

#include <fmt/format.h>

#include "engine/repo/layout.hpp"
#include "engine/repo/repo_services.hpp"
#include "platform/file_system.hpp"
#include "platform/volumes.hpp"

namespace bk::repo {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUuidPrefix = "volume-uuid:";

std::vector<std::string> normal_names(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    std::string s = part.string();
    if (s.empty() || s == "." || s == "/" || part == p.root_name()) continue;
    out.push_back(std::move(s));
  }
  return out;
}

class SystemVolumeRegistry final : public VolumeRegistry {
 public:
  Result<VolumeInfo> volume_of(const fs::path& path) const override {
    platform::VolumeLocation found = BK_TRY(platform::volume_location(path));
    VolumeInfo info;
    info.mount_point = std::move(found.mount_point);
    info.identity = found.uuid ? std::string(kUuidPrefix) + *found.uuid
                               : std::string(kUnstableVolumePrefix) + found.device_number;
    return info;
  }

  std::optional<fs::path> mount_point_of(std::string_view identity) const override {
    if (!identity.starts_with(kUuidPrefix)) return std::nullopt;
    std::string_view uuid = identity.substr(kUuidPrefix.size());
    if (uuid.empty() || uuid.find('/') != std::string_view::npos) return std::nullopt;
    return platform::mount_point_of_volume_uuid(uuid);
  }
};

using platform::is_folder_no_follow;

}  // namespace

std::shared_ptr<const VolumeRegistry> make_system_volume_registry() { return std::make_shared<SystemVolumeRegistry>(); }

bool is_stable_volume_identity(std::string_view identity) {
  return !identity.empty() && !identity.starts_with(kUnstableVolumePrefix);
}

Result<std::string> identify_destination_volume(context::EngineContext& context, const fs::path& folder) {
  auto st = context.file_system().status(folder);
  if (!st) {
    EngineError error = io_failure("Could not read the selected destination at " + folder.string(), st.error());
    if (error.is_not_found()) return fail(error.with_context(ErrorKind::DestinationUnavailable, error.text()));
    return fail(std::move(error));
  }
  if (st->kind != platform::EntryKind::Folder) return fail_other("The selected backup destination is not a folder.");
  auto info = volumes(context).volume_of(folder);
  if (!info)
    return fail(info.error().with_context(
        fmt::format("Could not identify the selected destination volume: {}", info.error().to_string())));
  return info->identity;
}

std::optional<std::string> path_below_volume_mount_point(context::EngineContext& context, const fs::path& folder) {
  auto info = volumes(context).volume_of(folder);
  if (!info) return std::nullopt;
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec).lexically_normal();
  auto mount = normal_names(info->mount_point.lexically_normal()), names = normal_names(absolute);
  if (mount.size() > names.size() || !std::equal(mount.begin(), mount.end(), names.begin())) return std::nullopt;
  std::string out;
  for (std::size_t i = mount.size(); i < names.size(); ++i) {
    if (names[i] == "..") return std::nullopt;
    if (!out.empty()) out.push_back('/');
    out += names[i];
  }
  return out;
}

std::optional<std::string> destination_path_identity(context::EngineContext& context, const fs::path& folder) {
  auto identity = identify_destination_volume(context, folder);
  if (!identity || !is_stable_volume_identity(*identity)) return std::nullopt;
  auto part = path_below_volume_mount_point(context, folder);
  if (!part) return std::nullopt;
  return fmt::format("drive-folder:{}|{}", *identity, *part);
}

std::optional<fs::path> relocate_on_volume(context::EngineContext& context, const fs::path& old_path,
                                           std::string_view identity) {
  if (!is_stable_volume_identity(identity)) return std::nullopt;
  const VolumeRegistry& registry = volumes(context);
  auto mount = registry.mount_point_of(identity);
  if (!mount) return std::nullopt;
  auto names = normal_names(old_path.lexically_normal());
  auto on_volume = [&](const fs::path& candidate) {
    if (!is_folder_no_follow(candidate, context.file_system())) return false;
    auto info = registry.volume_of(candidate);
    return info && info->identity == identity;
  };
  auto holds_backups = [&](const fs::path& candidate) {
    return repository_path_exists(context.file_system(), candidate / kConfigFileName).value_or(false) ||
           repository_path_exists(context.file_system(), product_folder(candidate)).value_or(false);
  };
  // A tail whose folder holds backups wins over one that is only a folder.
  for (bool need_backups : {true, false}) {
    for (std::size_t first = 0; first <= names.size(); ++first) {
      fs::path candidate = *mount;
      for (std::size_t i = first; i < names.size(); ++i) candidate /= names[i];
      if (on_volume(candidate) && (!need_backups || holds_backups(candidate))) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace bk::repo

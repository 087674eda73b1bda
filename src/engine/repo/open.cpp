#include "engine/repo/open.hpp"

#include "engine/repo/config_access.hpp"
#include "engine/repo/containers.hpp"
#include "engine/repo/destination_access.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/local_setup.hpp"
#include "engine/repo/locate.hpp"
#include "engine/repo/pins.hpp"
#include "engine/repo/saved_folders.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {
namespace fs = std::filesystem;
using namespace destination;

namespace {

Result<Repo> open_folder_destination(context::EngineContext& context, const fs::path& path,
                                     const Destination* destination) {
  std::string computer;
  if (destination) {
    CopyBindingFilter filter = [&context, destination](const SavedBackupFolders& saved, const std::string& key) {
      return copy_binding_confirmed(context, saved, key, *destination);
    };
    computer = BK_TRY(resolve_machine_folder(context, path, &filter));
  } else {
    computer = BK_TRY(resolve_machine_folder(context, path));
  }
  fs::path root = BK_TRY(locate_repository_root(context, path, computer));
  Repo repo = BK_TRY(open_repository_at_root(context, root));
  remember_container_for_destination(context, path, root);
  return repo;
}

using platform::is_folder_no_follow;

}  // namespace

Result<Repo> open_repository_at_root(context::EngineContext& context, const fs::path& root) {
  RepoConfig config = BK_TRY(read_repo_config_file(context, root / kConfigFileName));
  if (!config.encryption) BK_TRY_VOID(check_encryption_not_removed(context, root));
  std::string computer = config.machine_name;
  return make_repo(context, root, std::move(computer), std::move(config));
}

Result<Repo> open_local_repository(context::EngineContext& context, const fs::path& path) {
  return open_folder_destination(context, path, nullptr);
}

Result<Repo> open_mounted_destination_repository(context::EngineContext& context, const fs::path& path,
                                                 const Destination& destination) {
  return open_folder_destination(context, path, &destination);
}

Result<Repo> open_repository_at_destination(context::EngineContext& context, const Destination& destination) {
  BK_TRY_VOID(locate_backup_drive(context, destination));
  switch (destination.kind()) {
    case DestinationKind::Local:
      return open_local_path_repository(context, std::get<LocalDestination>(destination.value).path);
    case DestinationKind::NetworkShare: {
      auto folder = destination_folder(destination);
      if (!folder) return fail_other("Network share must be connected before repository access.");
      return require_existing_nonlocal_repository(open_mounted_destination_repository(context, *folder, destination));
    }
    case DestinationKind::DiskImage: {
      auto folder = destination_folder(destination);
      if (!folder) return fail_other("Disk image must be mounted before repository access.");
      return require_existing_nonlocal_repository(open_mounted_destination_repository(context, *folder, destination));
    }
    case DestinationKind::Cloud:
      return open_cloud_destination_repository(context, destination);
    default:
      return fail(provider_unavailable_error(destination));
  }
}

Result<Repo> open_cloud_destination_repository(context::EngineContext& context, const Destination& destination) {
  const auto* cloud = std::get_if<CloudDestination>(&destination.value);
  std::shared_ptr<ProviderAccess> access = provider_access(context);
  if (!cloud || !access) return fail(provider_unavailable_error(destination));
  std::string computer = access->computer_folder(destination);
  BK_TRY_VOID(validate_machine_name(computer));
  auto backend = BK_TRY(access->open_backend(destination, computer));
  std::string folder = cloud->prefix.empty() ? "BrightKeeper/" + computer : cloud->prefix;
  Repo repo = BK_TRY(
      open_provider_repository(context, std::move(backend), computer, "cloud://" + cloud->bucket + "/" + folder));
  access->remember_computer_folder(destination, computer);
  return repo;
}

Result<Repo> open_local_repository_handle(context::EngineContext& context, const fs::path& root,
                                          const std::string& computer,
                                          std::shared_ptr<const crypto::RepositoryKeys> keys) {
  BK_TRY_VOID(validate_machine_name(computer));
  std::optional<RepoConfig> config;
  if (BK_TRY(repository_path_exists(context.file_system(), root / kConfigFileName))) {
    config = BK_TRY(read_repo_config_file(context, root / kConfigFileName));
    if (config->machine_name != computer)
      return fail_other("Repository machine identity does not match the requested local handle.");
  }
  if (keys && (!config || !config->encryption || config->encryption->repo_id != keys->repo_id))
    return fail_other("Supplied repository cipher does not match config.json encryption identity.");
  Repo repo = make_repo(context, root, computer, std::move(config));
  replace_keys(repo, std::move(keys));
  return repo;
}

Result<Repo> open_local_path_repository_creating_folder(context::EngineContext& context, const fs::path& path) {
  if (!BK_TRY(repository_path_exists(context.file_system(), path))) {
    fs::path parent = path.parent_path();
    if (is_folder_no_follow(parent, context.file_system())) {
      auto made = context.file_system().create_folder(path, platform::Permissions::Default);
      if (!made && !made.error().is(IoKind::AlreadyExists)) return fail(made.error());
    }
  }
  return open_local_path_repository(context, path);
}

Result<Repo> open_provider_repository(context::EngineContext& context, std::shared_ptr<backend::StorageBackend> backend,
                                      const std::string& computer, const std::string& label) {
  BK_TRY_VOID(validate_machine_name(computer));
  Repo repo = make_repo(context, label, computer, std::nullopt);
  repo.backend = std::move(backend);
  if (!BK_TRY(store::stat_repository_object(repository_store(repo), kConfigFileName)))
    return fail_user(ErrorKind::DestinationSetupRequired, std::string(kNonLocalMustExist));
  RepoConfig config = BK_TRY(read_repo_config(repo));
  Repo opened = make_repo(context, label, computer, std::move(config));
  opened.backend = std::move(repo.backend);
  opened.config_cache = std::move(repo.config_cache);
  return opened;
}

}  // namespace bk::repo

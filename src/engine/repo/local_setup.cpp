#include "engine/repo/local_setup.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "engine/crypto/key_file_local.hpp"
#include "engine/crypto/key_slots.hpp"
#include "engine/crypto/unlock.hpp"
#include "engine/repo/config.hpp"
#include "engine/repo/containers.hpp"
#include "engine/repo/destination_access.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/locate.hpp"
#include "engine/repo/open.hpp"
#include "engine/repo/pins.hpp"
#include "engine/repo/repo_services.hpp"
#include "engine/time/rfc3339.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAnotherSetup =
    "This destination contains an incomplete repository or another setup is initializing it. Refusing to overwrite "
    "any existing data or encryption keys.";

Result<LocalFolderPreparation> existing(fs::path folder) { return LocalFolderPreparation(std::move(folder)); }

Result<LocalFolderPreparation> prepare(context::EngineContext& context, const fs::path& root, bool for_open) {
  if (root.string().find("://") != std::string::npos)
    return fail_other(fmt::format("\"{}\" is not a folder path. Choose a local folder, external drive, or network "
                                  "share location for this backup.",
                                  root.string()));
  const RepositoryClaims& claims = repository_claims(context);
  if (BK_TRY(repository_path_exists(context.file_system(), root / kConfigFileName))) {
    BK_TRY_VOID(claims.check_swap_claims(root));
    return existing(root);
  }
  if (!BK_TRY(repository_path_exists(context.file_system(), root)))
    return fail_user(ErrorKind::DestinationUnavailable, "Backup destination not mounted or reachable.");
  if (BK_TRY(folder_has_repository_content(context.file_system(), root)))
    return fail_other("This folder contains an incomplete BrightKeeper repository. Refusing to initialize or replace "
                      "its keys; inspect or repair it first.");
  std::string computer;
  if (for_open) {
    destination::Destination self{destination::LocalDestination{root.string(), std::nullopt}};
    CopyBindingFilter filter = [&](const SavedBackupFolders& saved, const std::string& key) {
      return copy_binding_confirmed(context, saved, key, self);
    };
    computer = BK_TRY(resolve_machine_folder(context, root, &filter));
  } else {
    computer = context.computer().name();
  }
  BK_TRY_VOID(validate_machine_name(computer));
  BK_TRY_VOID(context.file_system().create_folders(product_folder(root)));
  fs::path folder = BK_TRY(locate_repository_root(context, root, computer));
  if (auto name = container_computer_name(root, folder)) computer = *name;
  BK_TRY_VOID(claims.check_swap_claims(folder));
  if (BK_TRY(repository_path_exists(context.file_system(), folder / kConfigFileName))) {
    remember_container_for_destination(context, root, folder);
    return existing(folder);
  }
  if (for_open) BK_TRY_VOID(check_destination_pins(context, root));
  std::unique_ptr<SetupClaim> claim = BK_TRY(claims.claim_setup(folder, "initialize"));
  if (BK_TRY(repository_path_exists(context.file_system(), folder / kConfigFileName))) {
    claim.reset();
    remember_container_for_destination(context, root, folder);
    return existing(folder);
  }
  if (auto made = context.file_system().create_folder(folder, platform::Permissions::Default); !made) {
    claim.reset();
    if (made.error().is(IoKind::AlreadyExists)) return fail_other(std::string(kAnotherSetup));
    return fail(made.error());
  }
  return LocalFolderPreparation(PreparedLocalSetup(context, std::move(claim), folder, computer, root));
}

RepoConfig new_config(const std::string& computer) {
  RepoConfig config;
  config.version = kNewestRepoFormat;
  config.machine_name = computer;
  config.hash_algo = "blake3";
  config.created = timefmt::format_rfc3339_utc(timefmt::now_unix_nanos());
  config.compression = default_new_compression();
  return config;
}

}  // namespace

PreparedLocalSetup::PreparedLocalSetup(context::EngineContext& context, std::unique_ptr<SetupClaim> claim,
                                       fs::path folder, std::string computer, fs::path destination)
    : context_(&context),
      claim_(std::move(claim)),
      folder_(std::move(folder)),
      computer_(std::move(computer)),
      destination_(std::move(destination)) {}

PreparedLocalSetup::PreparedLocalSetup(PreparedLocalSetup&& other) noexcept
    : context_(other.context_),
      claim_(std::move(other.claim_)),
      folder_(std::move(other.folder_)),
      computer_(std::move(other.computer_)),
      destination_(std::move(other.destination_)),
      committed_(other.committed_) {
  other.moved_ = true;
}

PreparedLocalSetup::~PreparedLocalSetup() {
  if (moved_ || committed_) return;
  std::fprintf(stderr, "BrightKeeper preserved incomplete repository setup at %s for safe inspection.\n",
               folder_.c_str());
}

void PreparedLocalSetup::commit() {
  if (committed_) return;
  committed_ = true;
  remember_container_for_destination(*context_, destination_, folder_);
  claim_.reset();
}

Result<LocalFolderPreparation> prepare_local_repository_folder(context::EngineContext& context,
                                                               const fs::path& destination) {
  return prepare(context, destination, true);
}

Result<LocalFolderPreparation> prepare_new_local_repository_folder(context::EngineContext& context,
                                                                   const fs::path& destination) {
  return prepare(context, destination, false);
}

Result<bool> folder_has_repository_content(platform::FileSystem& files, const fs::path& folder) {
  for (std::string_view marker : kRepositoryContentMarkers)
    if (BK_TRY(repository_path_exists(files, folder / marker))) return true;
  return false;
}

Status write_new_repo_config(platform::FileSystem& files, const fs::path& path, const RepoConfig& config) {
  return write_repo_config_file(files, path, config);
}

Result<Repo> initialize_plain_local_repository(PreparedLocalSetup& plan) {
  platform::FileSystem& files = plan.context().file_system();
  BK_TRY_VOID(create_repository_skeleton(files, plan.folder()));
  RepoConfig config = new_config(plan.computer());
  config.lineage_id = BK_TRY(new_random_id_hex());
  BK_TRY_VOID(validate_repo_config(config));
  BK_TRY_VOID(write_repo_config_file(files, plan.folder() / kConfigFileName, config));
  Repo repo = make_repo(plan.context(), plan.folder(), plan.computer(), std::move(config));
  plan.commit();
  return repo;
}

Result<Repo> open_local_path_repository(context::EngineContext& context, const fs::path& folder) {
  LocalFolderPreparation prepared = BK_TRY(prepare_local_repository_folder(context, folder));
  if (auto* plan = std::get_if<PreparedLocalSetup>(&prepared)) return initialize_plain_local_repository(*plan);
  const fs::path& root = std::get<fs::path>(prepared);
  Repo repo = BK_TRY(open_repository_at_root(context, root));
  remember_container_for_destination(context, folder, root);
  return repo;
}

Result<CreatedRepository> create_local_repository(context::EngineContext& context, const fs::path& destination,
                                                  std::string_view passphrase, crypto::MasterKeyStore& keys,
                                                  std::uint32_t pack_format) {
  LocalFolderPreparation prepared = BK_TRY(prepare_new_local_repository_folder(context, destination));
  auto* plan = std::get_if<PreparedLocalSetup>(&prepared);
  if (!plan)
    return fail_user(ErrorKind::RepoExists,
                     "A BrightKeeper repository already exists at this destination. Use the existing-backup or "
                     "encryption-conversion flow; its keys were not changed.");
  BK_TRY_VOID(create_repository_skeleton(context.file_system(), plan->folder()));
  crypto::NewKeyFile key_file = BK_TRY(crypto::create_key_file(passphrase, context.new_slot_cost()));
  crypto::Key32 master = BK_TRY(crypto::unlock_key_file(key_file.file, passphrase));
  std::string repo_id = BK_TRY(new_random_id_hex());
  RepoConfig config = new_config(plan->computer());
  EncryptionConfig encryption;
  encryption.repo_id = repo_id;
  encryption.pack_format = pack_format;
  config.encryption = encryption;
  BK_TRY_VOID(validate_repo_config(config));
  BK_TRY_VOID(crypto::write_key_file_atomically(key_file.file, plan->folder() / kKeysFileName, context.file_system()));
  std::optional<std::string> notice = keys.save_or_keep(repo_id, master);
  if (auto written = write_repo_config_file(context.file_system(), plan->folder() / kConfigFileName, config);
      !written) {
    (void)keys.forget(repo_id);
    return fail(written.error());
  }
  Repo repo = make_repo(context, plan->folder(), plan->computer(), std::move(config));
  replace_keys(repo,
               std::make_shared<const crypto::RepositoryKeys>(crypto::derive_repository_subkeys(master, repo_id)));
  record_encryption_pin(context, plan->folder(), repo_id);
  plan->commit();
  return CreatedRepository{std::move(repo), std::move(key_file.recovery_key), std::move(notice)};
}

}  // namespace bk::repo

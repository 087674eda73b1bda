#include "engine/repo/plaintext_setup.hpp"

#include <array>

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/repo/destination_access.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/local_setup.hpp"
#include "engine/repo/open.hpp"
#include "engine/repo/pins.hpp"
#include "engine/store/conditional_write_check.hpp"
#include "engine/time/rfc3339.hpp"
#include "platform/random.hpp"

namespace bk::repo {
namespace fs = std::filesystem;
using namespace destination;

namespace {

constexpr std::string_view kBackupAlreadyThere =
    "A BrightKeeper backup already exists at this destination. Connect it instead of creating a new one.";

using util::as_bytes;

Result<Repo> create_in_folder(context::EngineContext& context, const fs::path& folder) {
  LocalFolderPreparation prepared = BK_TRY(prepare_new_local_repository_folder(context, folder));
  auto* plan = std::get_if<PreparedLocalSetup>(&prepared);
  if (!plan)
    return fail_user(ErrorKind::RepoExists,
                     "A BrightKeeper repository already exists at this destination. Connect the existing backup "
                     "instead of creating a new one.");
  Repo repo = BK_TRY(initialize_plain_local_repository(*plan));
  update_encryption_pins(context, repo.root);
  return repo;
}

Result<Repo> create_in_cloud(context::EngineContext& context, const Destination& destination,
                             const CloudDestination& cloud) {
  std::shared_ptr<ProviderAccess> access = provider_access(context);
  if (!access) return fail(provider_unavailable_error(destination));
  std::string computer = access->computer_folder(destination);
  BK_TRY_VOID(validate_machine_name(computer));
  store::RepoStore view(context, BK_TRY(access->open_backend(destination, computer)));
  for (std::string_view key : {kKeysFileName, kSetupClaimFileName})
    if (BK_TRY(store::stat_repository_object(view, key)))
      return fail_user(ErrorKind::RepoExists, std::string(kBackupAlreadyThere));

  RepoConfig config;
  config.version = kNewestRepoFormat;
  config.machine_name = computer;
  config.created = timefmt::format_rfc3339_utc(timefmt::now_unix_nanos());
  config.lineage_id = BK_TRY(new_random_id_hex());
  config.compression = default_new_compression();
  BK_TRY_VOID(validate_repo_config(config));
  std::string text = repo_config_text(config);

  store::CreateOutcome created = BK_TRY(store::create_repository_object(view, kConfigFileName, as_bytes(text)));
  if (created == store::CreateOutcome::Created) return open_cloud_destination_repository(context, destination);
  if (created == store::CreateOutcome::AlreadyPresent)
    return fail_user(ErrorKind::RepoExists, std::string(kBackupAlreadyThere));
  // No create-only writes: only a folder nobody else can have chosen is safe.
  if (!cloud.prefix.empty())
    return fail_user(ErrorKind::DestinationSetupUnsupported,
                     "This storage needs a folder BrightKeeper names. Clear the folder field, then try again.");
  std::string named = BK_TRY(new_named_repository_folder());
  store::RepoStore named_view(context, BK_TRY(access->open_backend(destination, named)));
  BK_TRY_VOID(store::write_repository_object(named_view, kConfigFileName, as_bytes(repo_config_text(config))));
  access->remember_computer_folder(destination, named);
  return open_cloud_destination_repository(context, destination);
}

}  // namespace

Result<std::string> new_named_repository_folder() {
  std::array<std::uint8_t, 32> bytes{};
  if (auto r = platform::fill_random(bytes); !r) return fail_other(fmt::format("rng: {}", r.error().to_string()));
  return "BrightKeeper-repo-" + to_hex(bytes);
}

Result<Repo> create_plaintext_repository_at_destination(context::EngineContext& context,
                                                        const Destination& destination) {
  BK_TRY_VOID(locate_backup_drive(context, destination));
  switch (destination.kind()) {
    case DestinationKind::Local:
      return create_in_folder(context, std::get<LocalDestination>(destination.value).path);
    case DestinationKind::NetworkShare: {
      auto folder = destination_folder(destination);
      if (!folder) return fail_other("Network share must be connected before repository setup.");
      return create_in_folder(context, *folder);
    }
    case DestinationKind::Cloud:
      return create_in_cloud(context, destination, std::get<CloudDestination>(destination.value));
    default:
      return fail_other("Plaintext setup here supports a local folder or connected network share.");
  }
}

EngineError incomplete_encrypted_setup_error(IncompleteSetupStep step, const EngineError& cause) {
  std::string inner = step == IncompleteSetupStep::ReadBack
                          ? fmt::format("fresh config activation read failed: {}", cause.to_string())
                          : fmt::format("fresh config was invalid: {}", cause.to_string());
  return cause.with_context(
      ErrorKind::DestinationSetupIncomplete,
      fmt::format("Encrypted repository setup is incomplete. BrightKeeper retained the remote key metadata because "
                  "deleting it without a true atomic owner check could remove another setup's keys. Do not retry "
                  "setup or replace repository files at this destination. If config.json now exists, use Existing "
                  "backup; otherwise contact support to recover or safely clear the incomplete setup. Cause: {}",
                  inner));
}

}  // namespace bk::repo

#include "engine/repo_keys/key_services.hpp"

#include "engine/crypto/key_file_local.hpp"
#include "engine/crypto/key_slots.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/crypto/unlock.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/repo/config_access.hpp"
#include "engine/repo/pins.hpp"
#include "engine/repo_keys/key_mirror.hpp"
#include "platform/file_system.hpp"

namespace bk::repo_keys {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProviderReadBackFailed =
    "Recovery-key metadata could not be verified after provider write. The passphrase slot was retained; contact "
    "support before retrying.";

using util::as_bytes;

Result<SecretTestResult> test_with(const repo::Repo& repo,
                                   const std::function<Result<crypto::Key32>(const crypto::KeyFile&)>& unlock,
                                   std::string_view wrong_text) {
  auto encryption = BK_TRY(checked_encryption(repo));
  if (!encryption) return SecretTestResult{false, "Repository is not encrypted."};
  crypto::KeyFile file = BK_TRY(load_repository_key_file(repo));
  auto master = unlock(file);
  if (master) return SecretTestResult{true, std::nullopt};
  if (master.error().is_user(ErrorKind::InvalidSecret)) return SecretTestResult{false, std::string(wrong_text)};
  return fail(std::move(master).error());
}

}  // namespace

KeySource key_source_of(crypto::MasterKeyStore& store) {
  return [&store](std::string_view repo_id) { return store.load(repo_id); };
}

Result<std::optional<repo::EncryptionConfig>> checked_encryption(const repo::Repo& repo) {
  repo::RepoConfig config = BK_TRY(repo::reread_config_checked(repo));
  return config.encryption;
}

Result<bool> prepare_write_keys(repo::Repo& repo, const KeySource& source, bool check_pins) {
  auto encryption = BK_TRY(checked_encryption(repo));
  if (encryption) {
    crypto::SavedMasterKey saved = BK_TRY(source(encryption->repo_id));
    if (!saved.found) return false;
    auto keys = std::make_shared<const crypto::RepositoryKeys>(
        crypto::derive_repository_subkeys(saved.key, encryption->repo_id));
    repo::replace_keys(repo, std::move(keys));
    repo::record_encryption_pin(*repo.context, repo.root, encryption->repo_id);
    return true;
  }
  auto keys_file = BK_TRY(store::stat_repository_object(repo::repository_store(repo), kKeyFileKey));
  if (keys_file)
    return fail_user(ErrorKind::RepoCorrupt,
                     "This backup has encryption keys, but its settings file says it isn't encrypted. BrightKeeper "
                     "won't write unencrypted data to it.");
  if (check_pins) BK_TRY_VOID(repo::check_encryption_not_removed(*repo.context, repo.root));
  return true;
}

Result<StagedSetupKeys> stage_pending_setup_keys(context::EngineContext& context, const fs::path& folder,
                                                 std::string_view passphrase,
                                                 std::span<const std::uint8_t> setup_data) {
  fs::path path = folder / std::string(kKeyFileKey);
  platform::FileSystem& files = context.file_system();
  auto found = files.status_following(path);
  if (!found && !found.error().is(IoKind::NotFound) && !found.error().is(IoKind::NotADirectory))
    return fail(found.error());
  if (found) {
    crypto::KeyFile file = BK_TRY(crypto::read_local_key_file(path, files));
    if (auto pending = crypto::check_pending_setup_keys(file, passphrase, setup_data))
      return StagedSetupKeys{std::move(pending->master_key), std::move(pending->recovery_key)};
    crypto::Key32 master = BK_TRY(crypto::unlock_key_file(file, passphrase));
    return StagedSetupKeys{std::move(master), std::nullopt};
  }
  crypto::NewKeyFile made = BK_TRY(crypto::create_key_file(passphrase, context.new_slot_cost(), setup_data));
  crypto::Key32 master = BK_TRY(crypto::unlock_key_file(made.file, passphrase));
  BK_TRY_VOID(crypto::write_key_file_atomically(made.file, path, files));
  return StagedSetupKeys{std::move(master), std::move(made.recovery_key)};
}

Result<crypto::SecretString> install_setup_recovery_slot(const repo::Repo& repo, std::string_view passphrase,
                                                         std::span<const std::uint8_t> setup_data) {
  crypto::KeyFile file = BK_TRY(load_repository_key_file(repo));
  crypto::SecretString recovery = BK_TRY(crypto::replace_recovery_key(file, passphrase, setup_data));
  store::RepoStore store = repo::repository_store(repo);
  if (auto root = BK_TRY(store::repository_root_local_path(store))) {
    BK_TRY_VOID(
        crypto::write_key_file_atomically(file, *root / std::string(kKeyFileKey), store.context().file_system()));
  } else {
    std::string text = crypto::key_file_text(file);
    BK_TRY_VOID(store::write_repository_object(store, kKeyFileKey, as_bytes(text)));
    backend::Bytes back = BK_TRY(store::read_repository_object_plain_capped(store, kKeyFileKey, text.size()));
    if (util::as_text(back) != text)
      return fail_other(std::string(kProviderReadBackFailed));
  }
  return recovery;
}

Result<std::optional<crypto::SecretString>> recover_setup_recovery_key(const repo::Repo& repo,
                                                                       const KeySource& source,
                                                                       std::span<const std::uint8_t> setup_data) {
  auto encryption = BK_TRY(checked_encryption(repo));
  if (!encryption) return std::optional<crypto::SecretString>();
  crypto::SavedMasterKey saved = BK_TRY(source(encryption->repo_id));
  if (!saved.found) return std::optional<crypto::SecretString>();
  crypto::KeyFile file = BK_TRY(load_repository_key_file(repo));
  return crypto::verify_setup_recovery_key(file, saved.key, setup_data);
}

Result<SecretTestResult> test_repository_secret(const repo::Repo& repo, std::string_view secret) {
  return test_with(
      repo, [&](const crypto::KeyFile& file) { return crypto::unlock_key_file(file, secret); },
      "Incorrect passphrase or recovery key.");
}

Result<SecretTestResult> test_repository_recovery_key(const repo::Repo& repo, std::string_view recovery_key) {
  return test_with(
      repo, [&](const crypto::KeyFile& file) { return crypto::unlock_key_file_with_recovery_key(file, recovery_key); },
      "Incorrect recovery key.");
}

}  // namespace bk::repo_keys

#include "engine/repo_keys/unlock_repository.hpp"

#include <memory>

#include "engine/crypto/repository_keys.hpp"
#include "engine/crypto/unlock.hpp"
#include "engine/repo_keys/key_mirror.hpp"
#include "engine/repo_keys/key_services.hpp"

namespace bk::repo_keys {
namespace {

void install_keys(repo::Repo& repo, const UnlockedMasterKey& unlocked) {
  auto keys = std::make_shared<const crypto::RepositoryKeys>(
      crypto::derive_repository_subkeys(unlocked.master_key, unlocked.repo_id));
  repo::replace_keys(repo, std::move(keys));
}

}  // namespace

Result<UnlockedMasterKey> unlock_master_key(const repo::Repo& repo, std::string_view secret) {
  auto encryption = BK_TRY(checked_encryption(repo));
  if (!encryption) return fail_other("not an encrypted repository");
  crypto::KeyFile file = BK_TRY(load_repository_key_file(repo));
  auto master = crypto::unlock_key_file(file, secret);
  if (master) return UnlockedMasterKey{encryption->repo_id, std::move(*master)};
  if (!master.error().is_user(ErrorKind::InvalidSecret)) return fail(std::move(master).error());
  // The key file refused the secret; a mirror holding another key file (say,
  // from before a passphrase change that did not finish) may still open.
  auto mirror = read_keys_mirror(repo::repository_store(repo));
  if (!mirror || mirror->keys == file) return fail(std::move(master).error());
  auto from_mirror = crypto::unlock_key_file(mirror->keys, secret);
  if (!from_mirror) return fail(std::move(master).error());
  return UnlockedMasterKey{encryption->repo_id, std::move(*from_mirror)};
}

Status unlock_repository(repo::Repo& repo, std::string_view secret) {
  UnlockedMasterKey unlocked = BK_TRY(unlock_master_key(repo, secret));
  install_keys(repo, unlocked);
  return {};
}

Result<std::string> unlock_repository_for_this_run(repo::Repo& repo, std::string_view secret,
                                                   crypto::MasterKeyStore& keys) {
  UnlockedMasterKey unlocked = BK_TRY(unlock_master_key(repo, secret));
  keys.keep_in_memory(unlocked.repo_id, unlocked.master_key);
  install_keys(repo, unlocked);
  return std::string(kUnlockedForThisRunNotice);
}

Result<std::optional<std::string>> unlock_repository_and_remember(repo::Repo& repo, std::string_view secret,
                                                                  crypto::MasterKeyStore& keys) {
  UnlockedMasterKey unlocked = BK_TRY(unlock_master_key(repo, secret));
  std::optional<std::string> notice = keys.save_or_keep(unlocked.repo_id, unlocked.master_key);
  install_keys(repo, unlocked);
  return notice;
}

}  // namespace bk::repo_keys

#pragma once
// Unlocking an open repository with a passphrase or a recovery key: the master
// key is recovered from the repository's key file (or, when that file refuses
// the secret, from its mirror when the mirror holds another key file), the
// working keys are derived and installed on the handle, replacing any it had,
// and in two forms the master key is handed to the master-key store first.
// Every copy of the master key is wiped before these return.

#include <optional>
#include <string>
#include <string_view>

#include "engine/crypto/master_key_store.hpp"
#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"

namespace bk::repo_keys {

inline constexpr std::string_view kUnlockedForThisRunNotice =
    "Unlocked until BrightKeeper quits. Unlock BrightKeeper first to keep the key on this computer.";

struct UnlockedMasterKey {
  std::string repo_id;
  crypto::Key32 master_key;
};

// "not an encrypted repository" for a plain repository (before any key file is
// read); a wrong secret is the `InvalidSecret` failure of the main key file.
Result<UnlockedMasterKey> unlock_master_key(const repo::Repo& repo, std::string_view secret);
Status unlock_repository(repo::Repo& repo, std::string_view secret);
// Keeps the key in memory only and answers the notice that says so.
Result<std::string> unlock_repository_for_this_run(repo::Repo& repo, std::string_view secret,
                                                   crypto::MasterKeyStore& keys);
// Saves the key (or keeps it in memory) and answers the store's notice, if any.
Result<std::optional<std::string>> unlock_repository_and_remember(repo::Repo& repo, std::string_view secret,
                                                                  crypto::MasterKeyStore& keys);

}  // namespace bk::repo_keys

#pragma once
// The key operations on an open repository or on a folder being set up:
// making an opened repository ready for writing, the key steps of a pending
// encrypted setup, and the tests of a secret that the front end offers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/context/engine_context.hpp"
#include "engine/crypto/master_key_store.hpp"
#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/config.hpp"
#include "engine/repo/repo.hpp"

namespace bk::repo_keys {

// Where a repository's saved master key is looked up: usually the credential
// store (`MasterKeyStore::load`); callers may pass another source.
using KeySource = std::function<Result<crypto::SavedMasterKey>(std::string_view repo_id)>;
KeySource key_source_of(crypto::MasterKeyStore& store);

// The repository's encryption settings after checking that its identity did not
// change since it was opened; nothing for a plain repository.
Result<std::optional<repo::EncryptionConfig>> checked_encryption(const repo::Repo& repo);

// Encrypted: with a saved key, installs the working keys on the handle, pins
// the location as encrypted and answers true; without one answers false and
// changes nothing. Plain: refuses (kind RepoCorrupt) when a keys.json exists;
// with `check_pins`, refuses a location pinned as encrypted; else true.
Result<bool> prepare_write_keys(repo::Repo& repo, const KeySource& source, bool check_pins);

struct StagedSetupKeys {
  crypto::Key32 master_key;
  // Known when the staged key file carries this setup's recovery slot or was made now.
  std::optional<crypto::SecretString> recovery_key;
};
// The key file of a pending local setup in `folder`: reused when it opens with
// the passphrase (with the setup's recovery key when it is this setup's),
// otherwise made new (of the context's new-slot cost) and stored atomically.
Result<StagedSetupKeys> stage_pending_setup_keys(context::EngineContext& context, const std::filesystem::path& folder,
                                                 std::string_view passphrase, std::span<const std::uint8_t> setup_data);
// Replaces the recovery slot by the one derived for the setup and stores the
// key file (through the store with a read-back on provider storage); returns
// the grouped recovery key text.
Result<crypto::SecretString> install_setup_recovery_slot(const repo::Repo& repo, std::string_view passphrase,
                                                         std::span<const std::uint8_t> setup_data);
// The setup's recovery key when this computer holds the master key and the
// repository's recovery slot is still the setup's.
Result<std::optional<crypto::SecretString>> recover_setup_recovery_key(const repo::Repo& repo,
                                                                       const KeySource& source,
                                                                       std::span<const std::uint8_t> setup_data);

struct SecretTestResult {
  bool ok = false;
  std::optional<std::string> message;
  bool operator==(const SecretTestResult&) const = default;
};
// A wrong secret is a result, not a failure; the repository stays as it was.
Result<SecretTestResult> test_repository_secret(const repo::Repo& repo, std::string_view secret);
// The same with the recovery key only: the passphrase does not pass.
Result<SecretTestResult> test_repository_recovery_key(const repo::Repo& repo, std::string_view recovery_key);

}  // namespace bk::repo_keys

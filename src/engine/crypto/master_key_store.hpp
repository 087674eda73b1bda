#pragma once
// Saved master keys: after an unlock, a repository's master key can be kept on
// this computer so that backups run unattended. It is saved in the operating
// system's credential store (service "BrightKeeper", user = repository id,
// secret = 64 lowercase hexadecimal digits); where that store cannot be used,
// it is kept in this process's memory only and the user is told that the
// repository locks again when the program quits. A repository whose key is not
// found counts as locked on this computer.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"
#include "platform/credentials/credential_store.hpp"

namespace bk::crypto {

inline constexpr std::string_view kKeychainService = "BrightKeeper";
inline constexpr std::string_view kSavedKeyUnreadableNotice = "This computer's keychain couldn't be read.";
inline constexpr std::string_view kKeptInMemoryNotice =
    "Unlocked until BrightKeeper quits. This computer couldn't save the key, so you'll need to unlock again after a "
    "restart.";
inline constexpr std::string_view kMemoryOnlyNotice =
    "Unlocked until BrightKeeper quits. This computer couldn't save the key.";

struct SavedMasterKey {
  bool found = false;
  Key32 key;  // all zeros when not found
  std::optional<std::string> notice;
};

// The store the engine context holds; another implementation (an in-memory
// store in tests) can stand in its place.
class MasterKeyStore {
 public:
  virtual ~MasterKeyStore() = default;
  // A memory-only copy first, then the credential store. A store that cannot
  // be read counts as no key, with a notice; a malformed saved secret fails.
  virtual Result<SavedMasterKey> load(std::string_view repo_id) = 0;
  virtual Status save(std::string_view repo_id, const Key32& key) = 0;
  virtual Status forget(std::string_view repo_id) = 0;
  // Saves, or else keeps the key in memory and returns the notice saying so.
  virtual std::optional<std::string> save_or_keep(std::string_view repo_id, const Key32& key) = 0;
  virtual void keep_in_memory(std::string_view repo_id, const Key32& key) = 0;
  virtual std::optional<std::string> memory_only_notice(std::string_view repo_id) = 0;
};

// The store on a credential store (by default the operating system's).
class CredentialMasterKeyStore final : public MasterKeyStore {
 public:
  explicit CredentialMasterKeyStore(std::shared_ptr<platform::CredentialStore> store);

  Result<SavedMasterKey> load(std::string_view repo_id) override;
  Status save(std::string_view repo_id, const Key32& key) override;
  Status forget(std::string_view repo_id) override;
  std::optional<std::string> save_or_keep(std::string_view repo_id, const Key32& key) override;
  void keep_in_memory(std::string_view repo_id, const Key32& key) override;
  std::optional<std::string> memory_only_notice(std::string_view repo_id) override;

 private:
  void drop_memory_copy(std::string_view repo_id);

  std::shared_ptr<platform::CredentialStore> store_;
  std::mutex mutex_;  // guards memory_only_ only, never held across a store call
  std::map<std::string, Key32, std::less<>> memory_only_;
};

// The lookup of the key saved for a repository id (the key source of the key
// services): the store's `load`.
Result<SavedMasterKey> read_saved_master_key(MasterKeyStore& store, std::string_view repo_id);

}  // namespace bk::crypto

#pragma once
// The operating system's store of user secrets, addressed by a service name and
// a user name (one generic credential per pair). On this system the store is
// the desktop's Secret Service (GNOME Keyring, KWallet, ...) reached over the
// session bus. Where no Secret Service answers (no session bus, or no service
// on it), every operation fails with `NoDefaultStore`; callers then keep their
// secrets in memory only, as they would with an unusable credential manager.
//
// Secrets are never written to plain files here.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/credentials/secret_memory.hpp"

namespace bk::platform {

enum class CredentialFailureKind : std::uint8_t {
  NoEntry,          // no credential of this service and user
  PlatformFailure,  // the store failed in some other way of its own
  NoStorageAccess,  // the store exists but refused access (locked, denied)
  NoDefaultStore,   // no store can be reached
  BadEncoding,      // the stored secret is not UTF-8 text
  Other,
};

struct CredentialFailure {
  CredentialFailureKind kind;
  std::string text;  // never contains the secret

  // True for the failures that mean the store cannot be used at all.
  bool store_unusable() const {
    return kind == CredentialFailureKind::PlatformFailure || kind == CredentialFailureKind::NoStorageAccess ||
           kind == CredentialFailureKind::NoDefaultStore;
  }
};

template <class T>
using CredentialResult = std::expected<T, CredentialFailure>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialResult<SecretString> read_secret(std::string_view service, std::string_view user) = 0;
  // Creates or replaces the credential.
  virtual CredentialResult<void> write_secret(std::string_view service, std::string_view user,
                                              std::string_view secret) = 0;
  // Fails with `NoEntry` when there is nothing to delete.
  virtual CredentialResult<void> delete_secret(std::string_view service, std::string_view user) = 0;
};

// The Secret Service client.
std::shared_ptr<CredentialStore> make_secret_service_store();

}  // namespace bk::platform

#include "platform/credentials/credential_store.hpp"

namespace bk::platform {

std::shared_ptr<CredentialStore> default_credential_store() {
  static const std::shared_ptr<CredentialStore> store = make_secret_service_store();
  return store;
}

}  // namespace bk::platform

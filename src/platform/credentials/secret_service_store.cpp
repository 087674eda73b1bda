// The credential store on the desktop's Secret Service (libsecret). Entries are
// items of the default collection with two attributes, the service and the
// user name, under the schema below; the label only helps people recognise
// them in a keyring manager.

#include <libsecret/secret.h>

#include <string>

#include <fmt/format.h>

#include "platform/credentials/credential_store.hpp"
#include "platform/unicode_text.hpp"

namespace bk::platform {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "org.brightkeeper.GenericCredential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Sorts a libsecret failure into the store's failure kinds and frees it.
CredentialFailure failure_from(GError* error, std::string_view operation) {
  CredentialFailureKind kind = CredentialFailureKind::PlatformFailure;
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
        kind = CredentialFailureKind::NoDefaultStore;
        break;
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        kind = CredentialFailureKind::NoStorageAccess;
        break;
      default:
        break;
    }
  } else if (error->domain == G_IO_ERROR) {
    // Connecting to the session bus failed (no bus address, no socket, ...).
    if (error->code != G_IO_ERROR_TIMED_OUT) kind = CredentialFailureKind::NoDefaultStore;
  } else if (error->domain == SECRET_ERROR) {
    if (error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT)
      kind = CredentialFailureKind::NoStorageAccess;
  }
  std::string text = fmt::format("secret service {} failed: {}", operation, error->message ? error->message : "");
  g_error_free(error);
  return CredentialFailure{kind, std::move(text)};
}

class SecretServiceStore final : public CredentialStore {
 public:
  CredentialResult<SecretString> read_secret(std::string_view service, std::string_view user) override {
    std::string s(service), u(user);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                            s.c_str(), "user", u.c_str(), nullptr);
    if (error) {
      if (value) secret_value_unref(value);
      return std::unexpected(failure_from(error, "lookup"));
    }
    if (!value)
      return std::unexpected(
          CredentialFailure{CredentialFailureKind::NoEntry, "no matching entry found in the secret service"});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    SecretString secret(std::string_view(bytes, length));
    secret_value_unref(value);  // libsecret wipes its own copy
    if (!is_valid_utf8(secret.view()))
      return std::unexpected(
          CredentialFailure{CredentialFailureKind::BadEncoding, "the stored secret is not UTF-8 text"});
    return secret;
  }

  CredentialResult<void> write_secret(std::string_view service, std::string_view user,
                                      std::string_view secret) override {
    std::string s(service), u(user);
    std::string label = fmt::format("{} ({})", service, user);
    SecretString text(secret);
    text.push_back('\0');  // libsecret takes a terminated text
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 text.view().data(), nullptr, &error, "service", s.c_str(), "user",
                                                 u.c_str(), nullptr);
    if (error) return std::unexpected(failure_from(error, "store"));
    if (!stored)
      return std::unexpected(
          CredentialFailure{CredentialFailureKind::PlatformFailure, "the secret service did not store the secret"});
    return {};
  }

  CredentialResult<void> delete_secret(std::string_view service, std::string_view user) override {
    std::string s(service), u(user);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service", s.c_str(), "user",
                                                  u.c_str(), nullptr);
    if (error) return std::unexpected(failure_from(error, "delete"));
    if (!removed)
      return std::unexpected(
          CredentialFailure{CredentialFailureKind::NoEntry, "no matching entry found in the secret service"});
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace bk::platform

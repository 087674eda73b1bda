#pragma once
// A credential store in memory that can be told to fail, for the failure
// paths of the code above the store.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/credentials/credential_store.hpp"

namespace bk::crypto::test {

class FakeCredentialStore final : public platform::CredentialStore {
 public:
  std::map<std::pair<std::string, std::string>, std::string> entries;
  std::optional<platform::CredentialFailure> read_failure, write_failure, delete_failure;
  int reads = 0;

  platform::CredentialResult<platform::SecretString> read_secret(std::string_view service,
                                                                 std::string_view user) override {
    ++reads;
    if (read_failure) return std::unexpected(*read_failure);
    auto it = entries.find({std::string(service), std::string(user)});
    if (it == entries.end()) return std::unexpected(platform::CredentialFailure{platform::CredentialFailureKind::NoEntry, "no entry"});
    return platform::SecretString(it->second);
  }
  platform::CredentialResult<void> write_secret(std::string_view service, std::string_view user,
                                                std::string_view secret) override {
    if (write_failure) return std::unexpected(*write_failure);
    entries[{std::string(service), std::string(user)}] = std::string(secret);
    return {};
  }
  platform::CredentialResult<void> delete_secret(std::string_view service, std::string_view user) override {
    if (delete_failure) return std::unexpected(*delete_failure);
    if (entries.erase({std::string(service), std::string(user)}) == 0)
      return std::unexpected(platform::CredentialFailure{platform::CredentialFailureKind::NoEntry, "no entry"});
    return {};
  }
};

inline platform::CredentialFailure failure(platform::CredentialFailureKind kind, std::string text = "store is down") {
  return platform::CredentialFailure{kind, std::move(text)};
}

}  // namespace bk::crypto::test

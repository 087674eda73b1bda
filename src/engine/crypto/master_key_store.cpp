#include "engine/crypto/master_key_store.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "engine/crypto/hex_text.hpp"
#include "engine/error/error_format.hpp"

namespace bk::crypto {
namespace {

void warn(std::string_view line) {
  std::string text = fmt::format("[keychain] {}\n", line);
  std::fputs(text.c_str(), stderr);
}

EngineError keychain_error(const platform::CredentialFailure& failure) {
  std::string text = fmt::format("keychain: {}", failure.text);
  if (failure.store_unusable()) return EngineError::user(ErrorKind::KeychainUnavailable, std::move(text));
  return EngineError::other(std::move(text));
}

}  // namespace

CredentialMasterKeyStore::CredentialMasterKeyStore(std::shared_ptr<platform::CredentialStore> store)
    : store_(std::move(store)) {}

Result<SavedMasterKey> CredentialMasterKeyStore::load(std::string_view repo_id) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = memory_only_.find(repo_id); it != memory_only_.end())
      return SavedMasterKey{true, it->second.clone(), std::nullopt};
  }
  auto secret = store_->read_secret(kKeychainService, repo_id);
  if (!secret) {
    if (secret.error().kind == platform::CredentialFailureKind::NoEntry) return SavedMasterKey{};
    warn(fmt::format("could not read a saved key; treating the backup as locked: {}", secret.error().text));
    return SavedMasterKey{false, Key32(), std::string(kSavedKeyUnreadableNotice)};
  }
  if (secret->size() != 2 * Key32::kSize) return fail_other("bad keychain MK length");
  auto bytes = decode_hex_secret(secret->view());
  if (!bytes) return fail_other(fmt::format("keychain {}", bytes.error().to_string()));
  return SavedMasterKey{true, Key32(std::span<const std::uint8_t, Key32::kSize>(bytes->data(), Key32::kSize)),
                        std::nullopt};
}

Status CredentialMasterKeyStore::save(std::string_view repo_id, const Key32& key) {
  SecretString hex = encode_hex_lower_secret(key.span());
  auto written = store_->write_secret(kKeychainService, repo_id, hex.view());
  if (!written) return fail(keychain_error(written.error()));
  drop_memory_copy(repo_id);
  return {};
}

Status CredentialMasterKeyStore::forget(std::string_view repo_id) {
  drop_memory_copy(repo_id);
  auto removed = store_->delete_secret(kKeychainService, repo_id);
  if (!removed && removed.error().kind != platform::CredentialFailureKind::NoEntry)
    return fail(keychain_error(removed.error()));
  return {};
}

std::optional<std::string> CredentialMasterKeyStore::save_or_keep(std::string_view repo_id, const Key32& key) {
  auto saved = save(repo_id, key);
  if (saved) return std::nullopt;
  warn(fmt::format("could not save the unlocked key; keeping it in memory: {}", saved.error()));
  keep_in_memory(repo_id, key);
  return std::string(kKeptInMemoryNotice);
}

void CredentialMasterKeyStore::keep_in_memory(std::string_view repo_id, const Key32& key) {
  std::lock_guard lock(mutex_);
  if (auto it = memory_only_.find(repo_id); it != memory_only_.end()) {
    it->second = key.clone();  // the older copy is wiped as it is replaced
  } else {
    memory_only_.emplace(std::string(repo_id), key.clone());
  }
}

std::optional<std::string> CredentialMasterKeyStore::memory_only_notice(std::string_view repo_id) {
  std::lock_guard lock(mutex_);
  if (memory_only_.contains(repo_id)) return std::string(kMemoryOnlyNotice);
  return std::nullopt;
}

void CredentialMasterKeyStore::drop_memory_copy(std::string_view repo_id) {
  std::lock_guard lock(mutex_);
  if (auto it = memory_only_.find(repo_id); it != memory_only_.end()) memory_only_.erase(it);
}

Result<SavedMasterKey> read_saved_master_key(MasterKeyStore& store, std::string_view repo_id) {
  return store.load(repo_id);
}

}  // namespace bk::crypto

#include "engine/crypto/unlock.hpp"

#include "engine/crypto/argon2_kdf.hpp"
#include "engine/crypto/hex_text.hpp"
#include "engine/crypto/key_slots.hpp"
#include "engine/crypto/labels.hpp"
#include "engine/crypto/recovery_key.hpp"
#include "engine/crypto/sealed_object.hpp"
#include "engine/crypto/secret_text.hpp"

namespace bk::crypto {
namespace {

// The master key when the wrapped key opens under `wrapping` to 32 bytes.
std::optional<Key32> open_wrapped(const Key32& wrapping, std::span<const std::uint8_t> wrapped) {
  auto opened = open_sealed_secret(wrapping, labels::kKeySlotAad, wrapped);
  if (!opened || opened->size() != Key32::kSize) return std::nullopt;
  return Key32(std::span<const std::uint8_t, Key32::kSize>(opened->data(), Key32::kSize));
}

Result<std::optional<Key32>> try_recovery_slot(const KeySlot& slot, const SecretBytes& recovery_secret) {
  auto wrapped = BK_TRY(decode_hex(slot.wrapped_mk));
  Key32 wrapping = recovery_wrapping_key(recovery_secret.span());
  return open_wrapped(wrapping, wrapped);
}

Result<std::optional<Key32>> try_passphrase_slot(const KeySlot& slot, std::string_view secret) {
  auto salt = BK_TRY(decode_hex(slot.salt));
  auto wrapped = BK_TRY(decode_hex(slot.wrapped_mk));
  if (salt.size() != 16) return fail_other("keys.json passphrase salt is not canonical lowercase hexadecimal data");
  for (const auto& candidate : passphrase_candidates(secret)) {
    Key32 wrapping = BK_TRY(derive_argon2id_key(candidate.bytes(), std::span<const std::uint8_t, 16>(salt.data(), 16),
                                                slot.m_cost, slot.t_cost, slot.p_cost));
    if (auto key = open_wrapped(wrapping, wrapped)) return key;
  }
  return std::optional<Key32>();
}

EngineError incorrect_secret() {
  return EngineError::user(ErrorKind::InvalidSecret, "incorrect passphrase or recovery key");
}
EngineError incorrect_recovery_key() { return EngineError::user(ErrorKind::InvalidSecret, "incorrect recovery key"); }

}  // namespace

Result<Key32> unlock_key_file(const KeyFile& file, std::string_view secret) {
  BK_TRY_VOID(check_key_file(file));
  std::optional<SecretBytes> as_recovery_key;
  bool recovery_read = false;
  for (const auto& slot : file.slots) {
    std::optional<Key32> key;
    if (slot.type == SlotType::RecoveryKey) {
      if (!recovery_read) {
        as_recovery_key = normalise_recovery_key_text(secret);
        recovery_read = true;
      }
      if (!as_recovery_key) continue;
      key = BK_TRY(try_recovery_slot(slot, *as_recovery_key));
    } else {
      key = BK_TRY(try_passphrase_slot(slot, secret));
    }
    if (key) return std::move(*key);
  }
  return fail(incorrect_secret());
}

Result<Key32> unlock_key_file_with_recovery_key(const KeyFile& file, std::string_view recovery_key) {
  BK_TRY_VOID(check_key_file(file));
  auto secret = normalise_recovery_key_text(recovery_key);
  if (!secret) return fail(incorrect_recovery_key());
  for (const auto& slot : file.slots) {
    if (slot.type != SlotType::RecoveryKey) continue;
    auto key = BK_TRY(try_recovery_slot(slot, *secret));
    if (key) return std::move(*key);
  }
  return fail(incorrect_recovery_key());
}

Status change_passphrase(KeyFile& file, std::string_view current_secret, std::string_view new_passphrase,
                         const Argon2Cost& cost) {
  BK_TRY_VOID(check_new_passphrase(new_passphrase));
  Key32 master_key = BK_TRY(unlock_key_file(file, current_secret));
  KeySlot slot = BK_TRY(make_passphrase_slot(master_key, new_passphrase, cost));
  for (auto& existing : file.slots) {
    if (existing.type == SlotType::Passphrase) {
      existing = std::move(slot);
      return {};
    }
  }
  return fail_other("no passphrase slot to change");
}

Result<SecretString> replace_recovery_key(KeyFile& file, std::string_view current_secret,
                                          std::optional<std::span<const std::uint8_t>> setup_data) {
  Key32 master_key = BK_TRY(unlock_key_file(file, current_secret));
  Key32 recovery_secret = BK_TRY(new_recovery_secret(master_key, setup_data));
  KeySlot slot = BK_TRY(make_recovery_slot(master_key, recovery_secret.span()));
  SecretString text = recovery_key_text(recovery_secret.span());
  for (auto& existing : file.slots) {
    if (existing.type == SlotType::RecoveryKey) {
      existing = std::move(slot);
      return text;
    }
  }
  file.slots.push_back(std::move(slot));
  return text;
}

Result<SecretString> reset_key_slots(KeyFile& file, const Key32& master_key, std::string_view new_passphrase,
                                     const Argon2Cost& cost) {
  BK_TRY_VOID(check_new_passphrase(new_passphrase));
  KeySlot passphrase_slot = BK_TRY(make_passphrase_slot(master_key, new_passphrase, cost));
  Key32 recovery_secret = BK_TRY(new_recovery_secret(master_key, std::nullopt));
  KeySlot recovery_slot = BK_TRY(make_recovery_slot(master_key, recovery_secret.span()));
  file.slots.clear();
  file.slots.push_back(std::move(passphrase_slot));
  file.slots.push_back(std::move(recovery_slot));
  return recovery_key_text(recovery_secret.span());
}

Result<PendingSetupKeys> check_pending_setup_keys(const KeyFile& file, std::string_view passphrase,
                                                  std::span<const std::uint8_t> setup_data) {
  Key32 master_key = BK_TRY(unlock_key_file(file, passphrase));
  Key32 digest = setup_recovery_digest(master_key, setup_data);
  SecretString text = recovery_key_text(digest.span());
  auto again = unlock_key_file(file, text.view());
  if (!again || !(*again == master_key))
    return fail_other("pending setup key metadata does not match this operation claim");
  return PendingSetupKeys{std::move(master_key), std::move(text)};
}

std::optional<SecretString> verify_setup_recovery_key(const KeyFile& file, const Key32& master_key,
                                                      std::span<const std::uint8_t> setup_data) {
  Key32 digest = setup_recovery_digest(master_key, setup_data);
  SecretString text = recovery_key_text(digest.span());
  auto opened = unlock_key_file(file, text.view());
  if (!opened || !(*opened == master_key)) return std::nullopt;
  return text;
}

}  // namespace bk::crypto

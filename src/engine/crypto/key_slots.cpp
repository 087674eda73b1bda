#include "engine/crypto/key_slots.hpp"

#include <blake3.h>

#include "engine/crypto/hex_text.hpp"
#include "engine/crypto/labels.hpp"
#include "engine/crypto/random_source.hpp"
#include "engine/crypto/recovery_key.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/crypto/sealed_object.hpp"
#include "engine/crypto/secret_text.hpp"

namespace bk::crypto {

Status check_new_passphrase(std::string_view passphrase) {
  if (utf16_units(passphrase) < kMinPassphraseUnits)
    return fail_user(ErrorKind::InvalidRequest, "Use a passphrase of 12 or more characters.");
  return {};
}

Key32 recovery_wrapping_key(std::span<const std::uint8_t> recovery_secret) {
  return derive_key_blake3(labels::kRecoveryContext, recovery_secret);
}

Key32 setup_recovery_digest(const Key32& master_key, std::span<const std::uint8_t> setup_data) {
  blake3_hasher hasher;
  blake3_hasher_init_keyed(&hasher, master_key.data());
  blake3_hasher_update(&hasher, labels::kSetupRecoveryLabel.data(), labels::kSetupRecoveryLabel.size());
  const std::uint8_t zero = 0;
  blake3_hasher_update(&hasher, &zero, 1);
  std::uint8_t length[8];
  std::uint64_t n = setup_data.size();
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(n >> (8 * i));
  blake3_hasher_update(&hasher, length, sizeof length);
  blake3_hasher_update(&hasher, setup_data.data(), setup_data.size());
  Key32 out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  wipe_memory(&hasher, sizeof hasher);
  return out;
}

Result<KeySlot> make_passphrase_slot(const Key32& master_key, std::string_view passphrase, const Argon2Cost& cost) {
  auto salt = BK_TRY(random_16_bytes());
  auto normalized = normalize_nfc(passphrase);
  if (!normalized) return fail_user(ErrorKind::InvalidRequest, "The passphrase is not valid text.");
  Key32 wrapping =
      BK_TRY(derive_argon2id_key(normalized->bytes(), salt, cost.m_cost, cost.t_cost, cost.p_cost));
  normalized.reset();
  auto wrapped = BK_TRY(seal_object(wrapping, labels::kKeySlotAad, master_key.span()));
  KeySlot slot;
  slot.type = SlotType::Passphrase;
  slot.salt = encode_hex_lower(salt);
  slot.m_cost = cost.m_cost;
  slot.t_cost = cost.t_cost;
  slot.p_cost = cost.p_cost;
  slot.wrapped_mk = encode_hex_lower(wrapped);
  return slot;
}

Result<KeySlot> make_recovery_slot(const Key32& master_key, std::span<const std::uint8_t> recovery_secret) {
  auto salt = BK_TRY(random_16_bytes());
  Key32 wrapping = recovery_wrapping_key(recovery_secret);
  auto wrapped = BK_TRY(seal_object(wrapping, labels::kKeySlotAad, master_key.span()));
  KeySlot slot;
  slot.type = SlotType::RecoveryKey;
  slot.salt = encode_hex_lower(salt);
  slot.wrapped_mk = encode_hex_lower(wrapped);
  return slot;
}

Result<Key32> new_recovery_secret(const Key32& master_key, std::optional<std::span<const std::uint8_t>> setup_data) {
  if (setup_data) return setup_recovery_digest(master_key, *setup_data);
  return random_32_bytes();
}

Result<NewKeyFile> create_key_file(std::string_view passphrase, const Argon2Cost& cost,
                                   std::optional<std::span<const std::uint8_t>> setup_data) {
  BK_TRY_VOID(check_new_passphrase(passphrase));
  Key32 master_key = BK_TRY(random_32_bytes());
  KeySlot passphrase_slot = BK_TRY(make_passphrase_slot(master_key, passphrase, cost));
  Key32 recovery_secret = BK_TRY(new_recovery_secret(master_key, setup_data));
  KeySlot recovery_slot = BK_TRY(make_recovery_slot(master_key, recovery_secret.span()));
  NewKeyFile out;
  out.file.slots = {std::move(passphrase_slot), std::move(recovery_slot)};
  out.recovery_key = recovery_key_text(recovery_secret.span());
  return out;
}

}  // namespace bk::crypto

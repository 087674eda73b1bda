#pragma once
// Making key slots and new key files.
//
// A passphrase slot wraps the master key under Argon2id of the passphrase in
// Unicode normalisation form C; a recovery slot under the BLAKE3 key
// derivation of the 32-byte recovery secret. Both seal it with the key-slot
// associated data. The recovery secret is random for an ordinary repository,
// or the setup recovery digest of a pending encrypted setup, so that the same
// recovery key can be made again for that setup.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/crypto/argon2_kdf.hpp"
#include "engine/crypto/key_file.hpp"
#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"

namespace bk::crypto {

inline constexpr std::size_t kMinPassphraseUnits = 12;

// Refuses a passphrase of fewer than 12 UTF-16 units (counted as typed) with
// `InvalidRequest` "Use a passphrase of 12 or more characters.".
Status check_new_passphrase(std::string_view passphrase);

// The wrapping key of a recovery slot.
Key32 recovery_wrapping_key(std::span<const std::uint8_t> recovery_secret);
// BLAKE3 keyed with the master key over the setup recovery label, a zero
// byte, the setup data's length (64-bit little-endian) and the setup data.
Key32 setup_recovery_digest(const Key32& master_key, std::span<const std::uint8_t> setup_data);

// A passphrase slot for the master key: fresh salt, form C, the new-slot cost
// `cost`.
Result<KeySlot> make_passphrase_slot(const Key32& master_key, std::string_view passphrase, const Argon2Cost& cost);
// A recovery slot for the master key and recovery secret: fresh salt.
Result<KeySlot> make_recovery_slot(const Key32& master_key, std::span<const std::uint8_t> recovery_secret);
// The recovery secret of a new recovery slot: the setup digest with setup data,
// else 32 random bytes.
Result<Key32> new_recovery_secret(const Key32& master_key, std::optional<std::span<const std::uint8_t>> setup_data);

struct NewKeyFile {
  KeyFile file;
  SecretString recovery_key;  // grouped text, shown to the user once
};

// A new key file for a new random master key, passphrase slot first (of the
// new-slot cost `cost`). The master key is not returned: unlock the file with
// the passphrase to get it (which also proves that the file opens).
Result<NewKeyFile> create_key_file(std::string_view passphrase, const Argon2Cost& cost,
                                   std::optional<std::span<const std::uint8_t>> setup_data = std::nullopt);

}  // namespace bk::crypto

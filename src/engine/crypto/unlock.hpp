#pragma once
// Operations on a key file held in memory: recovering the master key with a
// passphrase or a recovery key, and replacing slots. None of them reads or
// writes storage; a failed operation leaves the key file as it was.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/crypto/argon2_kdf.hpp"
#include "engine/crypto/key_file.hpp"
#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"

namespace bk::crypto {

// Tries the slots in stored order: a recovery slot with the secret read as a
// recovery key (letters and digits only, any case, "O" for "0", "I"/"L" for
// "1"), a passphrase slot with each passphrase candidate (as typed, form C,
// form D). `InvalidSecret` "incorrect passphrase or recovery key" when none opens.
Result<Key32> unlock_key_file(const KeyFile& file, std::string_view secret);
// Recovery slots only: `InvalidSecret` "incorrect recovery key".
Result<Key32> unlock_key_file_with_recovery_key(const KeyFile& file, std::string_view recovery_key);

// Replaces the first passphrase slot (in place) by one for the new passphrase
// (of the new-slot cost `cost`).
Status change_passphrase(KeyFile& file, std::string_view current_secret, std::string_view new_passphrase,
                         const Argon2Cost& cost);
// Replaces the first recovery slot (or appends one) by a new one; returns the
// new grouped recovery key text.
Result<SecretString> replace_recovery_key(KeyFile& file, std::string_view current_secret,
                                          std::optional<std::span<const std::uint8_t>> setup_data = std::nullopt);
// Rebuilds both slots (passphrase, then recovery with a random secret) for a
// master key known by other means; returns the new recovery key text.
Result<SecretString> reset_key_slots(KeyFile& file, const Key32& master_key, std::string_view new_passphrase,
                                     const Argon2Cost& cost);

struct PendingSetupKeys {
  Key32 master_key;
  SecretString recovery_key;
};
// The staged key file of a pending setup must open with the passphrase (else
// that failure is returned) and with the recovery key derived for this setup,
// to the same master key; else "pending setup key metadata does not match this
// operation claim".
Result<PendingSetupKeys> check_pending_setup_keys(const KeyFile& file, std::string_view passphrase,
                                                  std::span<const std::uint8_t> setup_data);
// The setup's recovery key text when it opens the file to exactly this master key.
std::optional<SecretString> verify_setup_recovery_key(const KeyFile& file, const Key32& master_key,
                                                      std::span<const std::uint8_t> setup_data);

}  // namespace bk::crypto

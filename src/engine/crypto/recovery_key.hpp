#pragma once
// The recovery key's text: the 32-byte recovery secret in Crockford's base-32
// alphabet "0123456789ABCDEFGHJKMNPQRSTVWXYZ", most significant bit first, no
// padding (52 symbols for 32 bytes; the last symbol carries one data bit and
// four zero bits), shown in 13 groups of 4 joined by "-".

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/crypto/secret.hpp"

namespace bk::crypto {

inline constexpr std::string_view kRecoveryAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The symbols of the bytes.
SecretString encode_recovery_key(std::span<const std::uint8_t> bytes);
// The bytes of a symbol text. Accepts the alphabet and reads "O" as "0" and "I"
// and "L" as "1"; refuses anything else, a length that cannot end a byte, and
// non-zero trailing bits.
std::optional<SecretBytes> decode_recovery_key(std::string_view symbols);
// The symbols in groups of 4 joined by "-".
SecretString group_recovery_key_text(std::string_view symbols);
// The grouped text of a recovery secret.
SecretString recovery_key_text(std::span<const std::uint8_t> secret);
// How a typed recovery key is read: only letters and digits count, upper-cased,
// then decoded. Nothing when it does not decode.
std::optional<SecretBytes> normalise_recovery_key_text(std::string_view typed);

}  // namespace bk::crypto

#pragma once
// Hexadecimal text of byte values: written in lower case, read in either case.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"

namespace bk::crypto {

std::string encode_hex_lower(std::span<const std::uint8_t> bytes);
// The hexadecimal text of a secret, itself kept as a secret.
SecretString encode_hex_lower_secret(std::span<const std::uint8_t> bytes);

// Fails with "bad hex" for an odd length and "hex: invalid digit found in
// string" for a pair that is not hexadecimal. The failures never quote the text.
Result<std::vector<std::uint8_t>> decode_hex(std::string_view text);
Result<SecretBytes> decode_hex_secret(std::string_view text);

}  // namespace bk::crypto

#pragma once
// Small helpers of the key tests.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/crypto/argon2_kdf.hpp"
#include "engine/crypto/hex_text.hpp"
#include "engine/crypto/secret.hpp"
#include "support/cheap_key_derivation.hpp"

namespace bk::crypto::test {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> from_hex(std::string_view hex) { return decode_hex(hex).value(); }

// 32 bytes counting up from `first`.
inline Key32 counting_key(std::uint8_t first) {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return Key32(bytes);
}

}  // namespace bk::crypto::test

#pragma once
// Argon2id (version 0x13) key derivation of passphrase slots: 32 bytes from a
// password, a 16-byte salt, a memory cost in KiB, a number of passes and a
// number of lanes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"

namespace bk::crypto {

struct Argon2Cost {
  std::uint32_t m_cost = 0;  // KiB
  std::uint32_t t_cost = 0;  // passes
  std::uint32_t p_cost = 0;  // lanes
  bool operator==(const Argon2Cost&) const = default;
};

// The cost of every slot made for a new or changed passphrase. The engine
// context hands it to the code that makes slots (tests give a cheaper one);
// slots read from key files always use their own stored cost.
inline constexpr Argon2Cost kNewSlotCost{65536, 3, 1};

// Parameters are tested first: memory below 8 KiB (or below 8 KiB per lane),
// zero or more than 16777215 lanes, or zero passes fail with "argon2 params: "
// and the reason; so do several lanes, which this build cannot compute. A
// failure while hashing is "argon2: " and the reason.
Result<Key32> derive_argon2id_key(std::span<const std::uint8_t> password, std::span<const std::uint8_t, 16> salt,
                                  std::uint32_t m_cost, std::uint32_t t_cost, std::uint32_t p_cost);

}  // namespace bk::crypto

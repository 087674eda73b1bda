#pragma once
// Random values from the operating system's generator for the key code: salts
// (16 bytes), master keys and recovery secrets (32 bytes). A failure of the
// generator is "rng: " and the system's description. The generator is the
// system's unless a test hands another.

#include <array>
#include <cstdint>
#include <span>

#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"
#include "platform/random.hpp"

namespace bk::crypto {

Status fill_random_bytes(std::span<std::uint8_t> out, const platform::RandomSource& random = platform::system_random());
Result<std::array<std::uint8_t, 16>> random_16_bytes();
Result<Key32> random_32_bytes();

// Makes sure libsodium is initialised (once per process).
void ensure_sodium();

}  // namespace bk::crypto

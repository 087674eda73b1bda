#pragma once
// The sealed-object envelope of encrypted repositories:
//
//   offset 0   4 bytes   "FWE1"
//   offset 4   1 byte    format, always 1
//   offset 5   24 bytes  nonce, drawn for this object alone
//   offset 29  n bytes   ciphertext (as long as the plaintext)
//   then       16 bytes  authentication tag
//
// XChaCha20-Poly1305 with a 32-byte key; the associated data is chosen by the
// caller, is not stored, and must be given again byte for byte to open the
// object. A sealed object is always the plaintext plus 45 bytes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/util/byte_text.hpp"
#include "platform/random.hpp"

namespace bk::crypto {

inline constexpr std::string_view kSealedMagic = "FWE1";
inline constexpr std::uint8_t kSealedFormat = 1;
inline constexpr std::size_t kSealedNonceSize = 24;
inline constexpr std::size_t kSealedHeaderSize = 29;
inline constexpr std::size_t kSealedTagSize = 16;
inline constexpr std::size_t kSealedOverhead = kSealedHeaderSize + kSealedTagSize;  // 45

using Nonce24 = std::array<std::uint8_t, kSealedNonceSize>;

// Associated data: text or bytes.
struct Aad {
  std::span<const std::uint8_t> bytes;
  Aad(std::span<const std::uint8_t> b) : bytes(b) {}  // NOLINT: implicit on purpose
  Aad(std::string_view text)  // NOLINT: implicit on purpose
      : bytes(util::as_bytes(text)) {}
  Aad(const std::string& text) : Aad(std::string_view(text)) {}  // NOLINT: implicit on purpose
  Aad(const char* text) : Aad(std::string_view(text)) {}         // NOLINT: implicit on purpose
};

// Seals with a fresh random nonce. Failures: "rng: ...", "aead encrypt failed".
Result<std::vector<std::uint8_t>> seal_object(const Key32& key, Aad aad, std::span<const std::uint8_t> plaintext,
                                              const platform::RandomSource& random = platform::system_random());
// Seals into `out`, which must be exactly plaintext + 45 bytes long (for
// writers that reuse their buffers).
Status seal_object_into(const Key32& key, Aad aad, std::span<const std::uint8_t> plaintext,
                        std::span<std::uint8_t> out);
// Seals with a given nonce. Only for fixed test vectors of the format: a nonce
// must never be used twice with one key.
Result<std::vector<std::uint8_t>> seal_object_with_nonce(const Key32& key, Aad aad,
                                                         std::span<const std::uint8_t> plaintext,
                                                         const Nonce24& nonce);

// Opens a sealed object. Failures, checked in this order: "sealed buffer too
// short" (under 29 bytes), "bad sealed-file magic", "unsupported sealed-file
// version N", "aead decrypt failed (wrong key, tampered, or wrong aad)". No
// partial plaintext is ever returned.
Result<std::vector<std::uint8_t>> open_sealed_file(const Key32& key, Aad aad, std::span<const std::uint8_t> sealed);
// Opens into `out`, which must be exactly the sealed length − 45 bytes long (the
// same checks and failures; nothing is left in `out` on failure).
Status open_sealed_file_into(const Key32& key, Aad aad, std::span<const std::uint8_t> sealed,
                             std::span<std::uint8_t> out);
// The same for a secret plaintext (a wrapped key): the result is wiped when released.
Result<SecretBytes> open_sealed_secret(const Key32& key, Aad aad, std::span<const std::uint8_t> sealed);

}  // namespace bk::crypto

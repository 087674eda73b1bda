#include "engine/crypto/sealed_object.hpp"

#include <sodium.h>

#include <cstring>

#include <fmt/format.h>

#include "engine/crypto/random_source.hpp"

namespace bk::crypto {
namespace {

constexpr std::string_view kDecryptFailed = "aead decrypt failed (wrong key, tampered, or wrong aad)";

Status seal_with(const Key32& key, Aad aad, std::span<const std::uint8_t> plaintext, const std::uint8_t* nonce,
                 std::span<std::uint8_t> out) {
  ensure_sodium();
  if (out.size() != plaintext.size() + kSealedOverhead ||
      plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX)
    return fail_other("aead encrypt failed");
  std::memcpy(out.data(), kSealedMagic.data(), kSealedMagic.size());
  out[4] = kSealedFormat;
  if (nonce != out.data() + 5) std::memcpy(out.data() + 5, nonce, kSealedNonceSize);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kSealedHeaderSize, &written, plaintext.data(),
                                                 plaintext.size(), aad.bytes.data(), aad.bytes.size(), nullptr,
                                                 out.data() + 5, key.data()) != 0 ||
      written != plaintext.size() + kSealedTagSize)
    return fail_other("aead encrypt failed");
  return {};
}

// The checks before decryption; the plaintext length on success.
Result<std::size_t> check_envelope(std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kSealedHeaderSize) return fail_other(ErrorCode::Corruption, "sealed buffer too short");
  if (std::memcmp(sealed.data(), kSealedMagic.data(), kSealedMagic.size()) != 0)
    return fail_other(ErrorCode::Corruption, "bad sealed-file magic");
  if (sealed[4] != kSealedFormat)
    return fail_other(ErrorCode::Corruption, fmt::format("unsupported sealed-file version {}", sealed[4]));
  if (sealed.size() < kSealedOverhead) return fail_other(ErrorCode::Corruption, std::string(kDecryptFailed));
  return sealed.size() - kSealedOverhead;
}

Status open_into(const Key32& key, Aad aad, std::span<const std::uint8_t> sealed, std::uint8_t* out) {
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out, &written, nullptr, sealed.data() + kSealedHeaderSize,
                                                 sealed.size() - kSealedHeaderSize, aad.bytes.data(),
                                                 aad.bytes.size(), sealed.data() + 5, key.data()) != 0)
    return fail_other(ErrorCode::Corruption, std::string(kDecryptFailed));
  return {};
}

}  // namespace

Status seal_object_into(const Key32& key, Aad aad, std::span<const std::uint8_t> plaintext,
                        std::span<std::uint8_t> out) {
  if (out.size() != plaintext.size() + kSealedOverhead) return fail_other("aead encrypt failed");
  BK_TRY_VOID(fill_random_bytes(out.subspan(5, kSealedNonceSize)));
  return seal_with(key, aad, plaintext, out.data() + 5, out);
}

Result<std::vector<std::uint8_t>> seal_object(const Key32& key, Aad aad, std::span<const std::uint8_t> plaintext,
                                              const platform::RandomSource& random) {
  Nonce24 nonce;
  BK_TRY_VOID(fill_random_bytes(nonce, random));
  return seal_object_with_nonce(key, aad, plaintext, nonce);
}

Result<std::vector<std::uint8_t>> seal_object_with_nonce(const Key32& key, Aad aad,
                                                         std::span<const std::uint8_t> plaintext,
                                                         const Nonce24& nonce) {
  std::vector<std::uint8_t> out(plaintext.size() + kSealedOverhead);
  BK_TRY_VOID(seal_with(key, aad, plaintext, nonce.data(), out));
  return out;
}

Result<std::vector<std::uint8_t>> open_sealed_file(const Key32& key, Aad aad, std::span<const std::uint8_t> sealed) {
  ensure_sodium();
  std::size_t length = BK_TRY(check_envelope(sealed));
  std::vector<std::uint8_t> out(length);
  BK_TRY_VOID(open_into(key, aad, sealed, out.data()));
  return out;
}

Status open_sealed_file_into(const Key32& key, Aad aad, std::span<const std::uint8_t> sealed,
                             std::span<std::uint8_t> out) {
  ensure_sodium();
  std::size_t length = BK_TRY(check_envelope(sealed));
  if (out.size() != length) return fail_other(ErrorCode::Corruption, std::string(kDecryptFailed));
  return open_into(key, aad, sealed, out.data());
}

Result<SecretBytes> open_sealed_secret(const Key32& key, Aad aad, std::span<const std::uint8_t> sealed) {
  ensure_sodium();
  std::size_t length = BK_TRY(check_envelope(sealed));
  SecretBytes out(length);
  BK_TRY_VOID(open_into(key, aad, sealed, out.data()));
  return out;
}

}  // namespace bk::crypto

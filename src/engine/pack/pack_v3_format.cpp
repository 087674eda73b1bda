#include "engine/pack/pack_v3_format.hpp"

#include <sodium.h>

#include <cstring>

#include <fmt/format.h>

#include "engine/crypto/random_source.hpp"
#include "engine/pack/pack_trailer.hpp"
#include "engine/util/byte_text.hpp"

namespace bk::pack {
namespace {

constexpr std::string_view kDecryptFailed = "aead decrypt failed (wrong key, tampered, or wrong aad)";

void put_le(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(ByteView in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
  return value;
}

void put_field(Bytes& out, ByteView field) {
  put_le(out, field.size(), 4);
  out.insert(out.end(), field.begin(), field.end());
}

using util::as_bytes;

Bytes u32_bytes(std::uint32_t v) {
  Bytes out;
  put_le(out, v, 4);
  return out;
}

}  // namespace

crypto::Key32 derive_pack_v3_subkey(const crypto::RepositoryKeys& keys, const PackSalt& salt) {
  std::array<std::uint8_t, 48> material;
  std::memcpy(material.data(), keys.object_key.data(), 32);
  std::memcpy(material.data() + 32, salt.data(), salt.size());
  crypto::Key32 out = crypto::derive_key_blake3(kV3SubkeyContext, material);
  crypto::wipe_memory(material.data(), material.size());
  return out;
}

Bytes pack_v3_frame_aad(std::string_view repo_id, const PackSalt& salt, std::uint32_t index, std::uint32_t count) {
  Bytes out;
  out.reserve(repo_id.size() + 55);
  put_field(out, as_bytes(repo_id));
  put_field(out, as_bytes(kV3FrameLabel));
  put_field(out, salt);
  put_field(out, u32_bytes(index));
  put_field(out, u32_bytes(count));
  return out;
}

Bytes pack_v3_index_aad(std::string_view repo_id, const PackSalt& salt, std::uint32_t count) {
  Bytes out;
  out.reserve(repo_id.size() + 50);
  put_field(out, as_bytes(repo_id));
  put_field(out, as_bytes(kV3IndexLabel));
  put_field(out, salt);
  put_field(out, u32_bytes(count));
  return out;
}

Digest32 frames_digest(std::span<const FrameDigestItem> frames) {
  Blake3 hasher;
  std::array<std::uint8_t, 16> lengths;
  for (const auto& f : frames) {
    hasher.update(f.nonce);
    for (int i = 0; i < 8; ++i) lengths[i] = static_cast<std::uint8_t>(f.frame_len >> (8 * i));
    for (int i = 0; i < 8; ++i) lengths[8 + i] = static_cast<std::uint8_t>(f.len >> (8 * i));
    hasher.update(lengths);
  }
  return hasher.finalize();
}

Bytes encode_segment_index(const Digest32& digest, std::span<const SegmentIndexEntry> entries) {
  Bytes out;
  out.reserve(kSegmentIndexHeaderLen + entries.size() * (kSegmentIndexEntryFixedLen + 64));
  out.insert(out.end(), digest.begin(), digest.end());
  put_le(out, entries.size(), 4);
  for (const auto& e : entries) {
    put_field(out, as_bytes(e.hash));
    put_le(out, e.frame_file_offset, 8);
    put_le(out, e.frame_len, 8);
    put_le(out, e.len, 8);
    put_le(out, e.uncompressed_len, 8);
    out.push_back(static_cast<std::uint8_t>(e.compression));
  }
  return out;
}

Result<SegmentIndex> parse_segment_index(ByteView plaintext) {
  auto bad = [](std::string_view why) {
    return fail_other(ErrorCode::Corruption, fmt::format("segment index {}", why));
  };
  if (plaintext.size() < kSegmentIndexHeaderLen) return bad("too short");
  SegmentIndex out;
  std::memcpy(out.frames_digest.data(), plaintext.data(), 32);
  std::uint64_t count = get_le(plaintext, 32, 4);
  if (count > (plaintext.size() - kSegmentIndexHeaderLen) / kSegmentIndexEntryFixedLen) return bad("count too large");
  out.entries.reserve(static_cast<std::size_t>(count));
  std::size_t at = kSegmentIndexHeaderLen;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (plaintext.size() - at < 4) return bad("entry cut short");
    std::uint64_t h = get_le(plaintext, at, 4);
    at += 4;
    if (h > plaintext.size() - at) return bad("hash runs past the end");
    std::string_view hash(reinterpret_cast<const char*>(plaintext.data() + at), static_cast<std::size_t>(h));
    if (!is_lower_hex_digest(hash)) return bad("hash is not canonical");
    at += static_cast<std::size_t>(h);
    if (plaintext.size() - at < 33) return bad("entry cut short");
    SegmentIndexEntry e;
    e.hash = std::string(hash);
    e.frame_file_offset = get_le(plaintext, at, 8);
    e.frame_len = get_le(plaintext, at + 8, 8);
    e.len = get_le(plaintext, at + 16, 8);
    e.uncompressed_len = get_le(plaintext, at + 24, 8);
    std::uint8_t c = plaintext[at + 32];
    if (c >= 2) return bad("unknown compression");
    e.compression = static_cast<BlobCompression>(c);
    at += 33;
    out.entries.push_back(std::move(e));
  }
  if (at != plaintext.size()) return bad("has trailing bytes");
  return out;
}

Result<FrameNonce> seal_segment_into(const crypto::Key32& key, ByteView aad, ByteView plaintext,
                                     std::span<std::uint8_t> out) {
  crypto::ensure_sodium();
  if (out.size() != plaintext.size() + kV3FrameOverhead ||
      plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX)
    return fail_other("aead encrypt failed");
  FrameNonce nonce;
  BK_TRY_VOID(crypto::fill_random_bytes(nonce));
  std::memcpy(out.data(), nonce.data(), nonce.size());
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kV3NonceLen, &written, plaintext.data(),
                                                 plaintext.size(), aad.data(), aad.size(), nullptr, nonce.data(),
                                                 key.data()) != 0 ||
      written != plaintext.size() + kV3TagLen)
    return fail_other("aead encrypt failed");
  return nonce;
}

Result<Bytes> seal_segment(const crypto::Key32& key, ByteView aad, ByteView plaintext) {
  Bytes out(plaintext.size() + kV3FrameOverhead);
  BK_TRY_VOID(seal_segment_into(key, aad, plaintext, out));
  return out;
}

Result<Bytes> open_sealed_segment(const crypto::Key32& key, ByteView aad, ByteView sealed) {
  crypto::ensure_sodium();
  if (sealed.size() < kV3NonceLen) return fail_other(ErrorCode::Corruption, "sealed segment too short");
  if (sealed.size() < kV3FrameOverhead) return fail_other(ErrorCode::Corruption, std::string(kDecryptFailed));
  Bytes out(sealed.size() - kV3FrameOverhead);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data() + kV3NonceLen,
                                                 sealed.size() - kV3NonceLen, aad.data(), aad.size(), sealed.data(),
                                                 key.data()) != 0)
    return fail_other(ErrorCode::Corruption, std::string(kDecryptFailed));
  return out;
}

void encode_v3_trailer(Bytes& out, const PackV3Trailer& trailer) {
  out.insert(out.end(), kPackMagic.begin(), kPackMagic.end());
  put_le(out, kPackV3Version, 4);
  out.insert(out.end(), trailer.salt.begin(), trailer.salt.end());
  put_le(out, trailer.count, 4);
  put_le(out, trailer.index_offset, 8);
  put_le(out, trailer.index_len, 8);
}

Result<PackV3Trailer> parse_v3_trailer(ByteView bytes) {
  if (bytes.size() != kV3TrailerLen) return fail_other(ErrorCode::Corruption, "short v3 footer read");
  if (std::memcmp(bytes.data(), kPackMagic.data(), 4) != 0)
    return fail_other(ErrorCode::Corruption, "bad pack magic (v3)");
  auto version = static_cast<std::uint32_t>(get_le(bytes, 4, 4));
  if (version != kPackV3Version)
    return fail_other(ErrorCode::Corruption, fmt::format("not a v3 pack (version {})", version));
  PackV3Trailer out;
  std::memcpy(out.salt.data(), bytes.data() + 8, 16);
  out.count = static_cast<std::uint32_t>(get_le(bytes, 24, 4));
  out.index_offset = get_le(bytes, 28, 8);
  out.index_len = get_le(bytes, 36, 8);
  return out;
}

}  // namespace bk::pack

#pragma once
// The version-3 pack format of encrypted repositories.
//
//   offset 0      frames    one per blob, back to back in index order:
//                           24-byte nonce, ciphertext of the stored bytes, 16-byte tag
//   offset F      index     the segment index sealed the same way
//   offset F+X    trailer   "FWPK", u32 3, 16-byte salt, u32 n, u64 F, u64 X   (44 bytes, LE)
//
// Every frame and the index are sealed with XChaCha20-Poly1305 under a subkey
// of their own pack: BLAKE3 key derivation over the repository's object key
// followed by the pack's salt. A frame's associated data binds it to the
// repository, the pack (salt), its position and the frame count, so frames
// cannot be moved, reordered or dropped unnoticed; the index's binds it to the
// repository, the pack and the entry count.
//
// Segment index plaintext: the 32-byte frames digest, u32 n, then per entry
// u32 h, h bytes of hash text, u64 frame_file_offset, u64 frame_len, u64 len,
// u64 uncompressed_len, u8 compression. Nothing follows the last entry.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/repository_keys.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/pack/blob_compression.hpp"
#include "engine/pack/stored_payload.hpp"

namespace bk::pack {

inline constexpr std::uint32_t kPackV3Version = 3;
inline constexpr std::size_t kV3TrailerLen = 44;
inline constexpr std::size_t kV3NonceLen = 24;
inline constexpr std::size_t kV3TagLen = 16;
inline constexpr std::uint64_t kV3FrameOverhead = kV3NonceLen + kV3TagLen;  // 40
inline constexpr std::uint64_t kV3MaxIndexLen = 536870912;                  // 512 MiB
inline constexpr std::size_t kSegmentIndexHeaderLen = 36;
inline constexpr std::size_t kSegmentIndexEntryFixedLen = 37;  // with an empty hash

// Fixed labels of the format; changing one makes every version-3 pack unreadable.
inline constexpr std::string_view kV3SubkeyContext = "brightkeeper:pack:v3:subkey:v001";
inline constexpr std::string_view kV3FrameLabel = "bk:v3:frame";
inline constexpr std::string_view kV3IndexLabel = "bk:v3:segindex";
static_assert(kV3SubkeyContext.size() == 32);
static_assert(kV3FrameLabel.size() == 11);
static_assert(kV3IndexLabel.size() == 14);

using PackSalt = std::array<std::uint8_t, 16>;
using FrameNonce = std::array<std::uint8_t, kV3NonceLen>;

struct SegmentIndexEntry {
  std::string hash;
  std::uint64_t frame_file_offset = 0;
  std::uint64_t frame_len = 0;
  std::uint64_t len = 0;
  std::uint64_t uncompressed_len = 0;
  BlobCompression compression = BlobCompression::None;
  bool operator==(const SegmentIndexEntry&) const = default;
};

struct SegmentIndex {
  Digest32 frames_digest{};
  std::vector<SegmentIndexEntry> entries;
};

struct PackV3Trailer {
  PackSalt salt{};
  std::uint32_t count = 0;
  std::uint64_t index_offset = 0;
  std::uint64_t index_len = 0;
};

// BLAKE3 key derivation over the object key and the salt; the 48-byte input
// is wiped.
crypto::Key32 derive_pack_v3_subkey(const crypto::RepositoryKeys& keys, const PackSalt& salt);
Bytes pack_v3_frame_aad(std::string_view repo_id, const PackSalt& salt, std::uint32_t index, std::uint32_t count);
Bytes pack_v3_index_aad(std::string_view repo_id, const PackSalt& salt, std::uint32_t count);

struct FrameDigestItem {
  FrameNonce nonce{};
  std::uint64_t frame_len = 0;
  std::uint64_t len = 0;
};
Digest32 frames_digest(std::span<const FrameDigestItem> frames);

Bytes encode_segment_index(const Digest32& digest, std::span<const SegmentIndexEntry> entries);
// Fails (with a plain message the opener replaces) on any encoding fault.
Result<SegmentIndex> parse_segment_index(ByteView plaintext);

// Nonce, ciphertext, tag: always 40 bytes longer than `plaintext`.
Result<Bytes> seal_segment(const crypto::Key32& key, ByteView aad, ByteView plaintext);
// Seals into `out`, which must be exactly `plaintext` + 40 bytes; gives the nonce.
Result<FrameNonce> seal_segment_into(const crypto::Key32& key, ByteView aad, ByteView plaintext,
                                     std::span<std::uint8_t> out);
// "sealed segment too short" below 24 bytes; "aead decrypt failed (wrong key,
// tampered, or wrong aad)" otherwise.
Result<Bytes> open_sealed_segment(const crypto::Key32& key, ByteView aad, ByteView sealed);

void encode_v3_trailer(Bytes& out, const PackV3Trailer& trailer);
// Magic and version only; bounds are the opener's.
Result<PackV3Trailer> parse_v3_trailer(ByteView bytes);

}  // namespace bk::pack

#pragma once
// Writing and reading version-3 packs (format in pack_v3_format.hpp). A pack
// is written from the same builder as a version-2 pack; its id is the BLAKE3
// of the file as written (it is not sealed again as a whole).
//
// Opening reads the trailer, then the sealed segment index, then only the
// frame nonces for the layout check, all by ranges; a blob then costs one
// ranged read of its frame. A reader is immutable once open and may be shared
// by several threads. Every blob handed out has passed its BLAKE3 check.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/crypto/repository_keys.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/pack/pack_builder.hpp"
#include "engine/pack/pack_v3_format.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack {

struct WrittenPackV3 {
  std::string pack_id;
  Bytes bytes;
  std::vector<SegmentIndexEntry> entries;
};

// Seals every blob of the builder into its own frame, then the index and the
// trailer. Storing the bytes is the caller's step.
Result<WrittenPackV3> write_pack_v3(const PackBuilder& builder, const crypto::RepositoryKeys& keys);

class PackV3Reader {
 public:
  PackV3Reader(PackV3Reader&&) noexcept = default;
  PackV3Reader& operator=(PackV3Reader&&) noexcept = default;

  const store::RepoStore& store() const { return store_; }
  const std::string& pack_id() const { return pack_id_; }
  // The pack key; every message of the reader names the pack by it.
  const std::string& pack_key() const { return pack_key_; }
  const std::vector<SegmentIndexEntry>& entries() const { return entries_; }
  const Digest32& frames_digest() const { return frames_digest_; }
  const PackSalt& salt() const { return salt_; }
  const crypto::Key32& subkey() const { return subkey_; }
  // The whole pack when it was opened from bytes already fetched; else null.
  const std::shared_ptr<const Bytes>& kept() const { return kept_; }

 private:
  friend struct PackV3Opener;
  PackV3Reader() = default;
  store::RepoStore store_;
  std::string pack_id_;
  std::string pack_key_;
  std::vector<SegmentIndexEntry> entries_;
  Digest32 frames_digest_{};
  PackSalt salt_{};
  crypto::Key32 subkey_;
  std::shared_ptr<const Bytes> kept_;
};

// Opens the pack from the repository with ranged reads (up to four nonce reads
// at once for the layout check).
Result<PackV3Reader> open_pack_v3(const store::RepoStore& store, std::string_view pack_id);
// Opens a pack held in memory (the layout check reads it one nonce at a time).
Result<PackV3Reader> open_pack_v3_in_memory(const store::RepoStore& store, std::string_view pack_id, ByteView bytes);
// The same, keeping the shared bytes so that frames are cut from them.
Result<PackV3Reader> open_captured_pack_v3(const store::RepoStore& store, std::string_view pack_id,
                                           std::shared_ptr<const Bytes> bytes);

// The stored bytes of entry `index` (fetched and opened, not decoded).
Result<Bytes> read_pack_v3_frame(const PackV3Reader& reader, std::size_t index, const SegmentIndexEntry& entry);
// The content of entry `index`, checked against its hash.
Result<Bytes> read_pack_v3_blob(const PackV3Reader& reader, std::size_t index, const SegmentIndexEntry& entry);
// The first entry with `hash` ("blob {hash} not in v3 pack").
Result<Bytes> read_pack_v3_blob_by_hash(const PackV3Reader& reader, std::string_view hash);

// Where a pack-index record places a version-3 blob. A `frame_len` of 0 means
// the length was not recorded.
struct V3FrameLocator {
  std::uint64_t frame_file_offset = 0;
  std::uint64_t frame_len = 0;
};
Result<Bytes> read_pack_v3_blob_at_locator(const PackV3Reader& reader, V3FrameLocator locator,
                                           std::string_view expected_hash);

// For read-ahead over runs of adjacent frames: the entry a locator names
// (found by binary search), exactly `len` bytes of the pack, and the content
// of a frame fetched as part of a run.
Result<std::pair<std::size_t, const SegmentIndexEntry*>> check_v3_frame_locator(const PackV3Reader& reader,
                                                                               V3FrameLocator locator,
                                                                               std::string_view expected_hash);
Result<Bytes> read_v3_frame_bytes(const PackV3Reader& reader, std::uint64_t offset, std::uint64_t len);
Result<Bytes> open_v3_frame(const PackV3Reader& reader, std::size_t index, const SegmentIndexEntry& entry,
                            ByteView frame);

}  // namespace bk::pack

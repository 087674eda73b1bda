#pragma once
// Gathering blobs into a pack, and writing a version-2 pack: the stored blob
// bytes back to back, the compact JSON trailer and the 24-byte footer. In an
// encrypted repository the whole version-2 pack is sealed as one object before
// it is hashed and stored, so its id is the hash of the sealed bytes.
//
// The same builder feeds the version-3 writer (pack_v3.hpp): the blob store
// fills one builder and the repository's pack format decides which writer
// seals it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/pack/pack_trailer.hpp"
#include "engine/pack/stored_payload.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack {

struct PackBuilder {
  Bytes body;                     // stored bytes of every blob, back to back
  std::vector<PackEntry> entries;  // one per blob, in body order

  std::size_t blob_count() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
};

// Appends a blob already in its stored form. Blobs that break the length rule
// are refused here, so that no pack is ever written that its readers refuse.
Status append_stored_blob(PackBuilder& builder, std::string_view hash, ByteView stored, std::uint64_t uncompressed_len,
                          BlobCompression compression);

struct EncodedPack {
  Bytes stored;  // the bytes to store (sealed in an encrypted repository)
  std::string pack_id;
  std::vector<PackEntry> entries;
};

// Builds the version-2 pack from the builder (which it consumes), seals it when
// the store holds repository keys, and hashes the stored bytes.
Result<EncodedPack> encode_pack(PackBuilder&& builder, const store::RepoStore& store);

struct WrittenPack {
  std::string pack_id;
  std::vector<PackEntry> entries;
};

// `encode_pack`, then the content-addressed write under the pack key.
Result<WrittenPack> write_pack_v2(PackBuilder&& builder, const store::RepoStore& store);

}  // namespace bk::pack

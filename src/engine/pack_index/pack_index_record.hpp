#pragma once
// The durable pack index: content-addressed objects "index/<blake3>.json", each a
// compact JSON array of `PackIndexRecord`s. A record names one pack and lists
// where each of its blobs lies (`BlobRef`). All seven blob values are always
// written; the last three read as "none", 0 and 0 when missing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pack/blob_compression.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::pack_index {

using pack::BlobCompression;

// Where one blob lies in its pack.
struct BlobRef {
  std::string hash;            // blob identity: 64 lowercase hexadecimal digits
  std::uint64_t offset = 0;    // in the plaintext pack (v2); 0 inside its frame (v3)
  std::uint64_t len = 0;       // stored bytes, after compression
  std::uint64_t uncompressed_len = 0;
  BlobCompression compression = BlobCompression::None;
  std::uint64_t frame_file_offset = 0;  // v3: where the blob's frame starts in the pack file
  std::uint64_t frame_len = 0;          // v3: the frame's length; 0 for an unframed (v2) blob
  bool operator==(const BlobRef&) const = default;
};

// The same seven values as the blob finder reads them; never written.
struct RequiredBlobRef {
  std::string hash;
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  std::uint64_t uncompressed_len = 0;
  BlobCompression compression = BlobCompression::None;
  std::uint64_t frame_file_offset = 0;
  std::uint64_t frame_len = 0;
  bool operator==(const RequiredBlobRef&) const = default;
};

const record::RecordCodec<BlobRef>& record_codec(record::tag<BlobRef>);
const record::RecordCodec<RequiredBlobRef>& record_codec(record::tag<RequiredBlobRef>);

// The blobs of one pack, in the order the writer was given them.
struct PackIndexRecord {
  std::string pack_id;  // 64 lowercase hexadecimal digits
  std::vector<BlobRef> blobs;
  bool operator==(const PackIndexRecord&) const = default;
};

const record::RecordCodec<PackIndexRecord>& record_codec(record::tag<PackIndexRecord>);

}  // namespace bk::pack_index

#pragma once
// The rules a durable pack-index record satisfies. They run whenever records are
// written and whenever they are loaded or a wanted blob is taken from them; the
// first rule broken is reported with a bare engine-error message.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/pack_index/blob_location.hpp"
#include "engine/pack_index/pack_index_record.hpp"

namespace bk::pack_index {

// Authenticated framing around a version-3 blob: a 24-byte nonce and a 16-byte tag.
inline constexpr std::uint64_t kFrameOverhead = 40;

// Exactly 64 characters, each "0"-"9" or "a"-"f".
bool is_canonical_identity(std::string_view id);

// The blob rules, in order: canonical hash, lengths, range, frame.
Status check_blob_row(std::string_view hash, std::uint64_t offset, std::uint64_t len, std::uint64_t uncompressed_len,
                      BlobCompression compression, std::uint64_t frame_file_offset, std::uint64_t frame_len);

template <class B>
Status check_blob_ref(const B& b) {
  return check_blob_row(b.hash, b.offset, b.len, b.uncompressed_len, b.compression, b.frame_file_offset,
                        b.frame_len);
}

// The location of one blob row of the pack `pack_id`, once the row passes the rules.
Result<BlobLocation> blob_location_from_row(std::shared_ptr<const std::string> pack_id, std::string_view hash,
                                            std::uint64_t offset, std::uint64_t len, std::uint64_t uncompressed_len,
                                            BlobCompression compression, std::uint64_t frame_file_offset,
                                            std::uint64_t frame_len);

template <class B>
Result<BlobLocation> blob_location_from_ref(std::shared_ptr<const std::string> pack_id, const B& b) {
  return blob_location_from_row(std::move(pack_id), b.hash, b.offset, b.len, b.uncompressed_len, b.compression,
                                b.frame_file_offset, b.frame_len);
}

// A canonical pack identity, then every blob by the blob rules.
Status check_pack_index_record(const PackIndexRecord& record);

// The pack identity rule alone.
Status check_pack_identity(std::string_view pack_id);

// A blob asked for by a restore or a check must be canonical before any index
// object is read.
Status check_requested_blob_identity(std::string_view id);

}  // namespace bk::pack_index

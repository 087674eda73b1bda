#include "engine/pack_index/pack_index_rules.hpp"

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"

namespace bk::pack_index {
namespace {

bool adds_without_overflow(std::uint64_t a, std::uint64_t b) { return a + b >= a; }

}  // namespace

bool is_canonical_identity(std::string_view id) { return is_lower_hex_digest(id); }

Status check_pack_identity(std::string_view pack_id) {
  if (!is_canonical_identity(pack_id))
    return fail_other(ErrorCode::Corruption,
                      fmt::format("durable pack index contains noncanonical pack identity {}", pack_id));
  return {};
}

Status check_requested_blob_identity(std::string_view id) {
  if (!is_canonical_identity(id)) return fail_other(fmt::format("restore requested a noncanonical blob identity {}", id));
  return {};
}

Status check_blob_row(std::string_view hash, std::uint64_t offset, std::uint64_t len, std::uint64_t uncompressed_len,
                      BlobCompression compression, std::uint64_t frame_file_offset, std::uint64_t frame_len) {
  if (!is_canonical_identity(hash))
    return fail_other(ErrorCode::Corruption,
                      fmt::format("durable pack index contains noncanonical blob identity {}", hash));
  BK_TRY_VOID(pack::check_blob_lengths(len, uncompressed_len, compression));
  if (!adds_without_overflow(offset, len))
    return fail_other(ErrorCode::Corruption, fmt::format("durable pack index blob {} range overflows", hash));
  if (frame_len == 0) {
    if (frame_file_offset != 0)
      return fail_other(ErrorCode::Corruption,
                        fmt::format("durable pack index blob {} has a frame offset without a frame length", hash));
    return {};
  }
  if (offset != 0)
    return fail_other(ErrorCode::Corruption,
                      fmt::format("durable pack index v3 blob {} has a nonzero plaintext-frame offset", hash));
  // len is at most 4 MiB here, so len + 40 cannot overflow.
  if (frame_len != len + kFrameOverhead)
    return fail_other(
        ErrorCode::Corruption,
        fmt::format(
            "durable pack index v3 blob {} frame length {} does not equal stored length plus authenticated framing {}",
            hash, frame_len, len + kFrameOverhead));
  if (!adds_without_overflow(frame_file_offset, frame_len))
    return fail_other(ErrorCode::Corruption, fmt::format("durable pack index blob {} frame range overflows", hash));
  return {};
}

Result<BlobLocation> blob_location_from_row(std::shared_ptr<const std::string> pack_id, std::string_view hash,
                                            std::uint64_t offset, std::uint64_t len, std::uint64_t uncompressed_len,
                                            BlobCompression compression, std::uint64_t frame_file_offset,
                                            std::uint64_t frame_len) {
  BK_TRY_VOID(check_blob_row(hash, offset, len, uncompressed_len, compression, frame_file_offset, frame_len));
  return BlobLocation{std::move(pack_id), offset, len, uncompressed_len, compression, frame_file_offset, frame_len};
}

Status check_pack_index_record(const PackIndexRecord& record) {
  BK_TRY_VOID(check_pack_identity(record.pack_id));
  for (const auto& b : record.blobs) BK_TRY_VOID(check_blob_ref(b));
  return {};
}

}  // namespace bk::pack_index

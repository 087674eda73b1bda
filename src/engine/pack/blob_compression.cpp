#include "engine/pack/blob_compression.hpp"

#include <fmt/format.h>

namespace bk::pack {

std::string_view blob_compression_label(BlobCompression compression) {
  return compression == BlobCompression::Zstd ? "Zstd" : "None";
}

Status check_blob_lengths(std::uint64_t len, std::uint64_t uncompressed_len, BlobCompression compression) {
  if (uncompressed_len < 1 || uncompressed_len > kMaxBlobLen)
    return fail_other(ErrorCode::Corruption,
                      fmt::format("pack blob declares invalid uncompressed length {}; expected 1..={}",
                                  uncompressed_len, kMaxBlobLen));
  bool consistent = compression == BlobCompression::None ? len == uncompressed_len
                                                          : len >= 1 && len < uncompressed_len;
  if (!consistent)
    return fail_other(ErrorCode::Corruption,
                      fmt::format("pack blob stored length {} is inconsistent with {} and uncompressed length {}", len,
                                  blob_compression_label(compression), uncompressed_len));
  return {};
}

}  // namespace bk::pack

#pragma once
// How one stored blob is compressed, and the length rule every stored blob
// obeys whatever pack holds it.

#include <cstdint>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/record/enumeration.hpp"

namespace bk::pack {

// One byte in memory; "none" or "zstd" in JSON.
enum class BlobCompression : std::uint8_t { None = 0, Zstd = 1 };
// The name the backup records use for the same values.
using CompressionKind = BlobCompression;

inline auto describe(record::tag<BlobCompression>) {
  return record::enumeration<BlobCompression>({{"none", BlobCompression::None}, {"zstd", BlobCompression::Zstd}});
}

// "None" or "Zstd", as messages name the compression.
std::string_view blob_compression_label(BlobCompression compression);

// The largest uncompressed blob: 4 MiB.
inline constexpr std::uint64_t kMaxBlobLen = 4194304;

// The uncompressed length lies in 1..=4 MiB; an uncompressed blob is stored as
// it is, a compressed one is stored in fewer bytes than its content (and at
// least one).
Status check_blob_lengths(std::uint64_t len, std::uint64_t uncompressed_len, BlobCompression compression);

}  // namespace bk::pack

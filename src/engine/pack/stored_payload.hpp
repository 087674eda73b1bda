#pragma once
// Turning a blob's stored bytes back into its content. A raw blob is its
// content; a zstd blob is decoded into exactly the length its entry declares,
// never more.
//
// Messages: "raw blob length {got} != expected {expected}", "zstd decompress
// failed: {error}", "zstd decompressed length {got} != expected {expected}",
// and from the streamed decoder also "zstd decompressed length exceeds
// expected {expected}".

#include <cstdint>
#include <span>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/pack/blob_compression.hpp"
#include "engine/record/byte_source.hpp"

namespace bk::pack {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Bytes held in memory, decoded in one call.
Result<Bytes> decompress_stored_payload(BlobCompression compression, ByteView stored, std::uint64_t expected);
// The same, taking a raw blob's buffer over without copying it.
Result<Bytes> decompress_stored_payload(BlobCompression compression, Bytes&& stored, std::uint64_t expected);

// A zstd stream read from `source` in 64 KiB steps into a buffer of exactly
// `expected` bytes.
Result<Bytes> decompress_zstd_bounded(record::ByteSource& source, std::uint64_t expected);

}  // namespace bk::pack

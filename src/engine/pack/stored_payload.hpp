#pragma once
// Turning a blob's stored bytes back into its content. A raw blob is its
// content; a zstd blob is decoded into exactly the length its entry declares,
// never more.
//
// Messages: "raw blob length {got} != expected {expected}", "zstd decompress
// failed: {error}", "zstd decompressed length {got} != expected {expected}".
// (Blobs decoded while they are read from a file use the streamed, bounded
// decoder of the compression area.)

#include <cstdint>
#include <span>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/pack/blob_compression.hpp"

namespace bk::pack {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Bytes held in memory, decoded in one call.
Result<Bytes> decompress_stored_payload(BlobCompression compression, ByteView stored, std::uint64_t expected);
// The same, taking a raw blob's buffer over without copying it.
Result<Bytes> decompress_stored_payload(BlobCompression compression, Bytes&& stored, std::uint64_t expected);

}  // namespace bk::pack

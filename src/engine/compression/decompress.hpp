#pragma once
// Bounded reading of stored payloads. The caller knows the uncompressed length
// (the pack entry or frame header records it) and the reading stops with an
// error as soon as the output would pass it, so a damaged or hostile frame can
// never make the reader hold more than that length: decompression streams from
// the source in 64 KiB steps, and frames whose window is larger than the
// expected length are refused before any window is allocated.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/record/byte_source.hpp"
#include "platform/file_system.hpp"

namespace bk::compression {

inline constexpr std::size_t kDecompressionStep = 65536;

// The decompressed bytes of the zstd frame(s) in `source`, exactly `expected`
// long. Failures: "zstd decompress failed: {reason}", "zstd decompressed length
// exceeds expected {expected}", "zstd decompressed length {total} != expected
// {expected}", "zstd decompressed length overflow".
Result<std::vector<std::uint8_t>> decompress_zstd_bounded(record::ByteSource& source, std::uint64_t expected);

// The lowercase hexadecimal BLAKE3 id of a payload's uncompressed bytes,
// without keeping them. An uncompressed payload must be `expected` long
// ("raw blob length {n} != expected {expected}").
Result<std::string> hash_decompressed_payload(bool compressed, std::span<const std::uint8_t> stored,
                                              std::uint64_t expected);

// A source over a byte range of an open file, read with positional reads (the
// file's own position is not used), so a stored blob is never read into memory
// as a whole.
class FileRangeSource final : public record::ByteSource {
 public:
  FileRangeSource(const platform::File& file, std::uint64_t offset, std::uint64_t length)
      : file_(file), offset_(offset), remaining_(length) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override;

 private:
  const platform::File& file_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
};

}  // namespace bk::compression

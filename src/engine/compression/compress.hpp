#pragma once
// The one compression step of every stored payload (blobs of both pack
// formats, image object frames). A payload is stored as one standard zstd
// frame only when that frame is strictly shorter; otherwise it is stored as it
// is. Payloads longer than 16 KiB are first judged by compressing their first
// 16 KiB: when that sample does not shrink below 97 %, the payload counts as
// incompressible (media, archives, encrypted files) and is not compressed in
// full. Compression never fails: any zstd failure stores the payload as it is.
//
// Each thread keeps one zstd context (re-levelled when another level is asked
// for) and one output buffer of compress-bound size for its life, so nothing
// is set up per payload and no lock is taken.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/compression/compression_setting.hpp"

namespace bk::compression {

inline constexpr std::size_t kSampleLength = 16384;
// A sample whose compressed size × 100 exceeds this (97 × 16384 − 1) is incompressible.
inline constexpr std::uint64_t kIncompressibleThreshold = 1589247;

struct CompressionOutcome {
  bool compressed = false;
  std::vector<std::uint8_t> bytes;  // the frame, or the caller's payload itself (moved, not copied)
};

CompressionOutcome compress_for_storage(const CompressionSetting& setting, std::vector<std::uint8_t> payload);
// For callers that keep their payload: the frame to store, or nothing when the
// payload is to be stored as it is.
std::optional<std::vector<std::uint8_t>> compressed_form_for_storage(const CompressionSetting& setting,
                                                                     std::span<const std::uint8_t> payload);

// True when a 16 KiB sample that compressed to `sample_size` bytes marks its payload incompressible.
constexpr bool sample_is_incompressible(std::uint64_t sample_size) {
  return sample_size * 100 > kIncompressibleThreshold;
}

// The whole payload compressed with this thread's context, or nothing when
// compression failed or did not make it strictly shorter.
std::optional<std::vector<std::uint8_t>> compress_with_thread_compressor(std::int32_t level,
                                                                         std::span<const std::uint8_t> payload);
// The compressed size of the payload's first 16 KiB (the payload is longer).
std::optional<std::size_t> sample_compressed_size(std::int32_t level, std::span<const std::uint8_t> payload);

// What this thread's compressor has done: calls and input bytes compressed.
struct ThreadCompressorStats {
  std::uint64_t calls = 0;
  std::uint64_t bytes_in = 0;
};
ThreadCompressorStats thread_compressor_stats();

}  // namespace bk::compression

#include "engine/compression/compress.hpp"

#include <zstd.h>

namespace bk::compression {
namespace {

class ThreadCompressor {
 public:
  ~ThreadCompressor() {
    if (context_) ZSTD_freeCCtx(context_);
  }

  // Compresses into the reusable buffer; the frame's size, or nothing.
  std::optional<std::size_t> compress(std::int32_t level, std::span<const std::uint8_t> input) {
    if (!context_) {
      context_ = ZSTD_createCCtx();
      if (!context_) return std::nullopt;
      if (ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level))) {
        ZSTD_freeCCtx(context_);
        context_ = nullptr;
        return std::nullopt;
      }
      level_ = level;
    } else if (level_ != level) {
      if (ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level)) ||
          ZSTD_isError(ZSTD_CCtx_refCDict(context_, nullptr)))
        return std::nullopt;
      level_ = level;
    }
    std::size_t bound = ZSTD_compressBound(input.size());
    if (output_.size() < bound) output_.resize(bound);
    ++stats_.calls;
    stats_.bytes_in += input.size();
    std::size_t written = ZSTD_compress2(context_, output_.data(), output_.size(), input.data(), input.size());
    if (ZSTD_isError(written)) return std::nullopt;
    return written;
  }

  const std::uint8_t* output() const { return output_.data(); }
  const ThreadCompressorStats& stats() const { return stats_; }

 private:
  ZSTD_CCtx* context_ = nullptr;
  std::int32_t level_ = 0;
  std::vector<std::uint8_t> output_;  // grown to the compress bound, never shrunk
  ThreadCompressorStats stats_;
};

// One compressor per thread, reused: a zstd context and its buffer cost more to
// make than a small blob takes to compress.
ThreadCompressor& thread_compressor() {
  thread_local ThreadCompressor compressor;
  return compressor;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> compress_with_thread_compressor(std::int32_t level,
                                                                         std::span<const std::uint8_t> payload) {
  ThreadCompressor& c = thread_compressor();
  auto size = c.compress(level, payload);
  if (!size || *size >= payload.size()) return std::nullopt;
  return std::vector<std::uint8_t>(c.output(), c.output() + *size);
}

std::optional<std::size_t> sample_compressed_size(std::int32_t level, std::span<const std::uint8_t> payload) {
  return thread_compressor().compress(level, payload.first(std::min(payload.size(), kSampleLength)));
}

std::optional<std::vector<std::uint8_t>> compressed_form_for_storage(const CompressionSetting& setting,
                                                                     std::span<const std::uint8_t> payload) {
  if (!setting.enabled) return std::nullopt;
  if (payload.size() > kSampleLength) {
    auto sample = sample_compressed_size(setting.level, payload);
    if (sample && sample_is_incompressible(*sample)) return std::nullopt;
  }
  return compress_with_thread_compressor(setting.level, payload);
}

CompressionOutcome compress_for_storage(const CompressionSetting& setting, std::vector<std::uint8_t> payload) {
  if (auto frame = compressed_form_for_storage(setting, payload)) return CompressionOutcome{true, std::move(*frame)};
  return CompressionOutcome{false, std::move(payload)};
}

ThreadCompressorStats thread_compressor_stats() { return thread_compressor().stats(); }

}  // namespace bk::compression

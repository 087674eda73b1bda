#include "engine/compression/decompress.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <memory>

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/util/byte_text.hpp"

namespace bk::compression {
namespace {

constexpr std::uint64_t kLargestReservation = 64u << 20;

EngineError zstd_failed(std::string_view reason) {
  return EngineError::other(ErrorCode::Corruption, fmt::format("zstd decompress failed: {}", reason));
}

struct DStreamDeleter {
  void operator()(ZSTD_DStream* s) const { ZSTD_freeDStream(s); }
};

// Decompresses from a source in steps; each step hands the bytes it produced
// to a sink, and the running total is checked against the expected length
// before any byte is kept.
class BoundedDecoder {
 public:
  BoundedDecoder(record::ByteSource& source, std::uint64_t expected) : source_(source), expected_(expected) {}

  template <class Sink>
  Status run(Sink&& sink) {
    stream_.reset(ZSTD_createDStream());
    if (!stream_) return fail(zstd_failed("cannot create a decompression context"));
    // The window of a frame never needs to be larger than its content, so no
    // frame of the expected length needs a larger one.
    ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
    int window_log = static_cast<int>(std::bit_width(expected_ > 1 ? expected_ - 1 : 1));
    window_log = std::clamp(window_log, bounds.lowerBound, bounds.upperBound);
    if (ZSTD_isError(ZSTD_DCtx_setParameter(stream_.get(), ZSTD_d_windowLogMax, window_log)))
      return fail(zstd_failed("cannot limit the window"));
    input_capacity_ = ZSTD_DStreamInSize();
    input_buffer_ = std::make_unique<std::uint8_t[]>(input_capacity_);
    auto scratch = std::make_unique<std::uint8_t[]>(kDecompressionStep);
    std::uint64_t total = 0;
    for (;;) {
      std::size_t n = BK_TRY(next_step(scratch.get()));
      if (n == 0) break;
      if (total > UINT64_MAX - n) return fail_other(ErrorCode::Corruption, "zstd decompressed length overflow");
      total += n;
      if (total > expected_)
        return fail_other(ErrorCode::Corruption,
                          fmt::format("zstd decompressed length exceeds expected {}", expected_));
      sink(std::span<const std::uint8_t>(scratch.get(), n));
    }
    if (total != expected_)
      return fail_other(ErrorCode::Corruption,
                        fmt::format("zstd decompressed length {} != expected {}", total, expected_));
    return {};
  }

 private:
  // Up to one step of decompressed bytes; 0 at the end of the input.
  Result<std::size_t> next_step(std::uint8_t* out) {
    ZSTD_outBuffer output{out, kDecompressionStep, 0};
    while (output.pos == 0) {
      if (input_.pos == input_.size && !at_end_) {
        std::size_t got = BK_TRY(source_.read(reinterpret_cast<char*>(input_buffer_.get()), input_capacity_));
        input_ = ZSTD_inBuffer{input_buffer_.get(), got, 0};
        if (got == 0) at_end_ = true;
      }
      bool drained = at_end_ && input_.pos == input_.size;
      if (drained && !in_frame_) return 0;
      std::size_t hint = ZSTD_decompressStream(stream_.get(), &output, &input_);
      if (ZSTD_isError(hint)) {
        // A frame of this program never needs a window larger than its
        // content, so a frame that needs more than the expected length holds more.
        if (ZSTD_getErrorCode(hint) == ZSTD_error_frameParameter_windowTooLarge)
          return fail_other(ErrorCode::Corruption,
                            fmt::format("zstd decompressed length exceeds expected {}", expected_));
        return fail(zstd_failed(ZSTD_getErrorName(hint)));
      }
      in_frame_ = hint != 0;
      if (drained && output.pos == 0) {
        if (in_frame_) return fail(zstd_failed("incomplete frame"));
        return 0;
      }
    }
    return output.pos;
  }

  record::ByteSource& source_;
  std::uint64_t expected_;
  std::unique_ptr<ZSTD_DStream, DStreamDeleter> stream_;
  std::unique_ptr<std::uint8_t[]> input_buffer_;
  std::size_t input_capacity_ = 0;
  ZSTD_inBuffer input_{nullptr, 0, 0};
  bool at_end_ = false;
  bool in_frame_ = false;
};

}  // namespace

Result<std::vector<std::uint8_t>> decompress_zstd_bounded(record::ByteSource& source, std::uint64_t expected) {
  std::vector<std::uint8_t> out;
  // The expected length comes from stored records; a damaged one must not make
  // the reservation itself fail, so a very large one grows with the output.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, kLargestReservation)));
  BoundedDecoder decoder(source, expected);
  BK_TRY_VOID(decoder.run([&](std::span<const std::uint8_t> step) { out.insert(out.end(), step.begin(), step.end()); }));
  return out;
}

Result<std::string> hash_decompressed_payload(bool compressed, std::span<const std::uint8_t> stored,
                                              std::uint64_t expected) {
  if (!compressed) {
    if (stored.size() != expected)
      return fail_other(ErrorCode::Corruption,
                        fmt::format("raw blob length {} != expected {}", stored.size(), expected));
    return to_hex(Blake3::hash(stored));
  }
  record::MemorySource source(util::as_text(stored));
  Blake3 hasher;
  BoundedDecoder decoder(source, expected);
  BK_TRY_VOID(decoder.run([&](std::span<const std::uint8_t> step) { hasher.update(step); }));
  return to_hex(hasher.finalize());
}

Result<std::size_t> FileRangeSource::read(char* buffer, std::size_t capacity) {
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, remaining_));
  if (want == 0) return 0;
  std::size_t n = BK_TRY(file_.read_at(util::as_writable_bytes({buffer, want}), offset_));
  offset_ += n;
  remaining_ -= n;
  return n;
}

}  // namespace bk::compression

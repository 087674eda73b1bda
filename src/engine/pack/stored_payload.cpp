#include "engine/pack/stored_payload.hpp"

#include <zstd.h>

#include <memory>

#include <fmt/format.h>

namespace bk::pack {
namespace {

constexpr std::size_t kStep = 64 * 1024;

auto raw_length_error(std::uint64_t got, std::uint64_t expected) {
  return fail_other(fmt::format("raw blob length {} != expected {}", got, expected));
}
auto zstd_error(std::size_t code) {
  return fail_other(fmt::format("zstd decompress failed: {}", ZSTD_getErrorName(code)));
}
auto length_error(std::uint64_t got, std::uint64_t expected) {
  return fail_other(fmt::format("zstd decompressed length {} != expected {}", got, expected));
}

struct DctxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// One decoder per thread, reused: creating one per blob costs more than small blobs.
ZSTD_DCtx* thread_decoder() {
  thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> ctx(ZSTD_createDCtx());
  return ctx.get();
}

}  // namespace

Result<Bytes> decompress_stored_payload(BlobCompression compression, ByteView stored, std::uint64_t expected) {
  if (compression == BlobCompression::None) {
    if (stored.size() != expected) return raw_length_error(stored.size(), expected);
    return Bytes(stored.begin(), stored.end());
  }
  Bytes out(static_cast<std::size_t>(expected));
  ZSTD_DCtx* ctx = thread_decoder();
  if (!ctx) return fail_other("zstd decompress failed: out of memory");
  std::size_t n = ZSTD_decompressDCtx(ctx, out.data(), out.size(), stored.data(), stored.size());
  if (ZSTD_isError(n)) return zstd_error(n);
  if (n != expected) return length_error(n, expected);
  return out;
}

Result<Bytes> decompress_stored_payload(BlobCompression compression, Bytes&& stored, std::uint64_t expected) {
  if (compression == BlobCompression::None) {
    if (stored.size() != expected) return raw_length_error(stored.size(), expected);
    return std::move(stored);
  }
  return decompress_stored_payload(compression, ByteView(stored), expected);
}

Result<Bytes> decompress_zstd_bounded(record::ByteSource& source, std::uint64_t expected) {
  std::unique_ptr<ZSTD_DCtx, DctxFree> ctx(ZSTD_createDCtx());
  if (!ctx) return fail_other("zstd decompress failed: out of memory");
  Bytes out(static_cast<std::size_t>(expected));
  std::vector<char> in(kStep);
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  std::size_t last = 1;  // non-zero: a frame is not finished yet
  for (;;) {
    std::size_t got = BK_TRY(source.read(in.data(), in.size()));
    if (got == 0) break;
    ZSTD_inBuffer input{in.data(), got, 0};
    while (input.pos < input.size) {
      if (output.pos == output.size) {
        // Any further output would pass the declared length.
        std::uint8_t probe = 0;
        ZSTD_outBuffer extra{&probe, 1, 0};
        last = ZSTD_decompressStream(ctx.get(), &extra, &input);
        if (ZSTD_isError(last)) return zstd_error(last);
        if (extra.pos > 0) return fail_other(fmt::format("zstd decompressed length exceeds expected {}", expected));
        continue;
      }
      last = ZSTD_decompressStream(ctx.get(), &output, &input);
      if (ZSTD_isError(last)) return zstd_error(last);
    }
  }
  if (output.pos == output.size && last != 0) {
    // Input ended while the decoder still holds a frame: either more output or a cut frame.
    std::uint8_t probe = 0;
    ZSTD_outBuffer extra{&probe, 1, 0};
    ZSTD_inBuffer none{nullptr, 0, 0};
    std::size_t r = ZSTD_decompressStream(ctx.get(), &extra, &none);
    if (ZSTD_isError(r)) return zstd_error(r);
    if (extra.pos > 0) return fail_other(fmt::format("zstd decompressed length exceeds expected {}", expected));
    last = r;
  }
  if (output.pos != expected) return length_error(output.pos, expected);
  if (last != 0) return fail_other("zstd decompress failed: Src size is incorrect");
  return out;
}

}  // namespace bk::pack

#include "engine/pack/stored_payload.hpp"

#include <zstd.h>

#include <memory>

#include <fmt/format.h>

namespace bk::pack {
namespace {

auto raw_length_error(std::uint64_t got, std::uint64_t expected) {
  return fail_other(ErrorCode::Corruption, fmt::format("raw blob length {} != expected {}", got, expected));
}
auto zstd_error(std::size_t code) {
  return fail_other(ErrorCode::Corruption, fmt::format("zstd decompress failed: {}", ZSTD_getErrorName(code)));
}
auto length_error(std::uint64_t got, std::uint64_t expected) {
  return fail_other(ErrorCode::Corruption, fmt::format("zstd decompressed length {} != expected {}", got, expected));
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

}  // namespace bk::pack

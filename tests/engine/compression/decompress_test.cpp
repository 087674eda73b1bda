// The frame-header helpers are used to build a frame that claims a false size.
#define ZSTD_STATIC_LINKING_ONLY
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zstd.h>

#include <fstream>

#include "engine/compression/compress.hpp"
#include "engine/compression/decompress.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "platform/file_system.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "compression_test_support.hpp"

namespace bk::compression {
namespace {

using test::random_bytes;
using test::text_bytes;

std::vector<std::uint8_t> frame_of(std::span<const std::uint8_t> payload, int level = 3) {
  std::vector<std::uint8_t> out(ZSTD_compressBound(payload.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), payload.data(), payload.size(), level));
  return out;
}

Result<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> frame, std::uint64_t expected,
                                             std::size_t piece = SIZE_MAX) {
  record::MemorySource source(std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()), piece);
  return decompress_zstd_bounded(source, expected);
}

std::string error_of(const Result<std::vector<std::uint8_t>>& r) { return r ? "ok" : r.error().to_string(); }

TEST(Decompress, ExpectedLengthIsEnforced) {
  auto payload = text_bytes(200001);
  auto frame = frame_of(payload);
  auto exact = decompress(frame, payload.size(), 7);  // source handing out 7 bytes at a time
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, payload);
  EXPECT_EQ(error_of(decompress(frame, payload.size() - 1)), "zstd decompressed length exceeds expected 200000");
  EXPECT_EQ(error_of(decompress(frame, payload.size() + 1)), "zstd decompressed length 200001 != expected 200002");

  // A damaged record may claim an absurd length: the frame is still read and refused.
  EXPECT_EQ(error_of(decompress(frame, 1ull << 50)), "zstd decompressed length 200001 != expected 1125899906842624");

  auto empty = decompress(frame_of({}), 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Decompress, DamagedFrames) {
  auto payload = text_bytes(100000);
  auto frame = frame_of(payload);
  std::vector<std::uint8_t> truncated(frame.begin(), frame.begin() + static_cast<long>(frame.size() / 2));
  EXPECT_EQ(error_of(decompress(truncated, payload.size())), "zstd decompress failed: incomplete frame");
  auto garbage = random_bytes(1000);
  EXPECT_TRUE(error_of(decompress(garbage, 1000)).starts_with("zstd decompress failed: ")) << error_of(decompress(garbage, 1000));
}

TEST(Decompress, StreamsFromAFileRange) {
  bk::test::TempDir dir;
  auto payload = text_bytes(500000);
  auto frame = frame_of(payload);
  std::string file(1234, 'x');
  file.append(frame.begin(), frame.end());
  file.append(999, 'y');
  bk::test::write_file(dir / "pack", file);
  auto opened = platform::default_file_system().open_file(dir / "pack", {});
  ASSERT_TRUE(opened);
  FileRangeSource source(*opened, 1234, frame.size());
  auto back = decompress_zstd_bounded(source, payload.size());
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, payload);
}

TEST(Decompress, HashingWithoutKeepingTheBytes) {
  auto payload = text_bytes(70000);
  std::string id = to_hex(Blake3::hash(payload));
  auto frame = frame_of(payload);
  EXPECT_EQ(hash_decompressed_payload(true, frame, payload.size()).value(), id);
  EXPECT_EQ(hash_decompressed_payload(false, payload, payload.size()).value(), id);
  auto raw_short = hash_decompressed_payload(false, payload, payload.size() + 1);
  ASSERT_FALSE(raw_short);
  EXPECT_EQ(raw_short.error().to_string(), "raw blob length 70000 != expected 70001");
  auto too_long = hash_decompressed_payload(true, frame, 10);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().to_string(), "zstd decompressed length exceeds expected 10");
}

// Frames that claim far more than the expected length: the reader refuses or
// stops them while holding little memory. Run under an address-space limit far
// below what the frames claim, so an allocation of the claimed size would fail.
TEST(Decompress, FramesClaimingHugeSizesStayBounded) {
  // (a) one segment claiming (and holding) 96 MiB of zeros: a window of that size.
  std::vector<std::uint8_t> big_window;
  {
    std::vector<std::uint8_t> zeros(96u << 20, 0);
    ZSTD_CCtx* wide = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(wide, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(wide, ZSTD_c_windowLog, 27);
    big_window.resize(ZSTD_compressBound(zeros.size()));
    big_window.resize(ZSTD_compress2(wide, big_window.data(), big_window.size(), zeros.data(), zeros.size()));
    ZSTD_freeCCtx(wide);
    ZSTD_frameHeader wide_header{};
    ASSERT_EQ(ZSTD_getFrameHeader(&wide_header, big_window.data(), big_window.size()), 0u);
    ASSERT_EQ(wide_header.windowSize, zeros.size());
  }
  // (b) a small window whose header claims 2^40 bytes.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 10);
  auto content = text_bytes(300000);
  ZSTD_CCtx_setPledgedSrcSize(cctx, content.size());
  std::vector<std::uint8_t> small_window(ZSTD_compressBound(content.size()));
  small_window.resize(ZSTD_compress2(cctx, small_window.data(), small_window.size(), content.data(), content.size()));
  ZSTD_freeCCtx(cctx);
  ZSTD_frameHeader header{};
  ASSERT_EQ(ZSTD_getFrameHeader(&header, small_window.data(), small_window.size()), 0u);
  ASSERT_EQ(header.windowSize, 1024u);
  // The content size is the last 4 (or 8) header bytes; rewrite the frame to claim 2^40 with an 8-byte field.
  std::vector<std::uint8_t> claims_huge;
  {
    std::size_t header_size = ZSTD_frameHeaderSize(small_window.data(), small_window.size());
    std::uint8_t descriptor = small_window[4];
    int fcs_code = descriptor >> 6;
    std::size_t fcs_size = fcs_code == 0 ? 0 : (1u << fcs_code);
    ASSERT_GT(fcs_size, 0u);
    claims_huge.assign(small_window.begin(), small_window.begin() + static_cast<long>(header_size - fcs_size));
    claims_huge[4] = static_cast<std::uint8_t>((descriptor & 0x3F) | (3 << 6));
    std::uint64_t claim = 1ull << 40;
    for (int i = 0; i < 8; ++i) claims_huge.push_back(static_cast<std::uint8_t>(claim >> (8 * i)));
    claims_huge.insert(claims_huge.end(), small_window.begin() + static_cast<long>(header_size), small_window.end());
    ZSTD_frameHeader patched{};
    ASSERT_EQ(ZSTD_getFrameHeader(&patched, claims_huge.data(), claims_huge.size()), 0u);
    ASSERT_EQ(patched.frameContentSize, 1ull << 40);
  }

  bk::test::Child child([&] {
    rlimit limit{};
    // Room for what is mapped already and a few MiB more, far below the claims.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    limit.rlim_cur = limit.rlim_max = pages * 4096 + (24u << 20);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    auto a = decompress(big_window, 4096);
    if (a) return 11;
    if (a.error().to_string() != "zstd decompressed length exceeds expected 4096") {
      std::fprintf(stderr, "%s\n", a.error().to_string().c_str());
      return 12;
    }
    auto b = decompress(claims_huge, 100000);
    if (b || b.error().to_string() != "zstd decompressed length exceeds expected 100000") {
      std::fprintf(stderr, "%s\n", b ? "decoded" : b.error().to_string().c_str());
      return 13;
    }
    auto ok = decompress(small_window, content.size());
    if (!ok || *ok != content) return 14;
    return 0;
  });
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace bk::compression

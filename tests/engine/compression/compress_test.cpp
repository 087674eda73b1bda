#include <gtest/gtest.h>

#include <zstd.h>

#include "engine/compression/compress.hpp"
#include "engine/compression/decompress.hpp"
#include "compression_test_support.hpp"

namespace bk::compression {
namespace {

using test::random_bytes;
using test::text_bytes;

TEST(CompressionSetting, FromTheRepositorySettings) {
  EXPECT_EQ(compression_setting("zstd", "maximum"), (CompressionSetting{true, 19}));
  EXPECT_EQ(compression_setting("zstd", "standard"), (CompressionSetting{true, 3}));
  EXPECT_EQ(compression_setting("zstd", "fast"), (CompressionSetting{true, 3}));
  EXPECT_EQ(compression_setting("none", "maximum"), (CompressionSetting{false, 0}));
}

TEST(Compress, UncompressedFormIsTheCallersOwnBuffer) {
  struct Case {
    CompressionSetting setting;
    std::vector<std::uint8_t> payload;
  } cases[] = {
      {{false, 0}, text_bytes(5000)},  // disabled: even compressible data stays as it is
      {{true, 3}, random_bytes(5000)},
      {{true, 3}, random_bytes(40000)},
      {{true, 3}, {}},  // an empty frame is not shorter than nothing
  };
  for (auto& c : cases) {
    const std::uint8_t* data = c.payload.data();
    std::size_t size = c.payload.size();
    CompressionOutcome out = compress_for_storage(c.setting, std::move(c.payload));
    EXPECT_FALSE(out.compressed) << size;
    EXPECT_EQ(out.bytes.size(), size);
    EXPECT_EQ(out.bytes.data(), data);  // moved, not copied
  }
}

TEST(Compress, CompressibleRoundTrip) {
  auto payload = text_bytes(300000);
  CompressionOutcome out = compress_for_storage({true, 3}, payload);
  ASSERT_TRUE(out.compressed);
  EXPECT_LT(out.bytes.size(), payload.size());
  EXPECT_EQ(out.bytes.capacity(), out.bytes.size());  // copied once, at its exact size
  EXPECT_EQ(ZSTD_getFrameContentSize(out.bytes.data(), out.bytes.size()), payload.size());
  record::MemorySource source(std::string_view(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size()));
  auto back = decompress_zstd_bounded(source, payload.size());
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, payload);
}

TEST(Compress, SampleDecidesForLongPayloads) {
  struct Case {
    std::vector<std::uint8_t> payload;
    bool compressed;
    std::uint64_t calls;
    std::uint64_t bytes_in;
  } cases[] = {
      {text_bytes(16384), true, 1, 16384},           // not sampled
      {text_bytes(16385), true, 2, 16384 + 16385},   // sampled, then compressed
      {random_bytes(1 << 20), false, 1, 16384},      // only the sample is compressed
  };
  for (auto& c : cases) {
    auto before = thread_compressor_stats();
    std::size_t size = c.payload.size();
    CompressionOutcome out = compress_for_storage({true, 3}, std::move(c.payload));
    auto after = thread_compressor_stats();
    EXPECT_EQ(out.compressed, c.compressed) << size;
    EXPECT_EQ(after.calls - before.calls, c.calls) << size;
    EXPECT_EQ(after.bytes_in - before.bytes_in, c.bytes_in) << size;
  }
  EXPECT_FALSE(sample_is_incompressible(15892));
  EXPECT_TRUE(sample_is_incompressible(15893));
}

TEST(Compress, ThreadContextFollowsTheLevel) {
  auto payload = text_bytes(200000);
  for (int level : {3, 19, 1, 3}) {
    auto frame = compress_with_thread_compressor(level, payload);
    ASSERT_TRUE(frame);
    std::vector<std::uint8_t> direct(ZSTD_compressBound(payload.size()));
    direct.resize(ZSTD_compress(direct.data(), direct.size(), payload.data(), payload.size(), level));
    EXPECT_EQ(*frame, direct) << "level " << level;
  }
}

TEST(Compress, NothingWhenTheFrameIsNotShorter) {
  EXPECT_FALSE(compress_with_thread_compressor(3, random_bytes(1000)));
  EXPECT_FALSE(compress_with_thread_compressor(3, {}));
}

}  // namespace
}  // namespace bk::compression

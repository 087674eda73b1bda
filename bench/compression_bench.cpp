// Compressing mixed backup data (MB/s per level) through the product's step,
// beside zstd called directly with a reused context and output buffer. The
// mix is a third text-like, a third already compressed (random) and a third
// sparse data, in 1 MiB chunks: the product's early incompressible test spares
// the random third, so it may be faster than zstd alone; it must not be more
// than 10 % slower on any kind.

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <map>
#include <random>
#include <vector>

#include "engine/compression/compress.hpp"
#include "engine/compression/decompress.hpp"

namespace {

using namespace bk::compression;

constexpr std::size_t kChunk = 1 << 20;

std::vector<std::uint8_t> chunk_of(int kind, std::uint32_t seed) {
  std::vector<std::uint8_t> out(kChunk);
  std::mt19937 gen(seed);
  static const std::string words = "backup restore point chunk pack index snapshot folder file report ";
  for (std::size_t i = 0; i < kChunk; ++i) {
    switch (kind) {
      case 0: out[i] = static_cast<std::uint8_t>(words[(i * 7 + gen() % 3) % words.size()]); break;
      case 1: out[i] = static_cast<std::uint8_t>(gen()); break;
      default: out[i] = (i % 4096 < 256) ? static_cast<std::uint8_t>(gen()) : 0; break;
    }
  }
  return out;
}

// kind -1: the mix; 0 text, 1 random, 2 sparse.
const std::vector<std::vector<std::uint8_t>>& chunks(int kind) {
  static std::map<int, std::vector<std::vector<std::uint8_t>>> all;
  auto& v = all[kind];
  if (v.empty())
    for (std::uint32_t i = 0; i < 12; ++i) v.push_back(chunk_of(kind < 0 ? static_cast<int>(i % 3) : kind, i));
  return v;
}

void BM_CompressProduct(benchmark::State& state) {
  CompressionSetting setting{true, static_cast<std::int32_t>(state.range(0))};
  const auto& data = chunks(static_cast<int>(state.range(1)));
  std::size_t i = 0;
  for (auto _ : state) {
    auto frame = compressed_form_for_storage(setting, data[i++ % data.size()]);
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_CompressZstd(benchmark::State& state) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(ZSTD_compressBound(kChunk));
  const auto& data = chunks(static_cast<int>(state.range(1)));
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& in = data[i++ % data.size()];
    std::size_t n = ZSTD_compress2(ctx, out.data(), out.size(), in.data(), in.size());
    benchmark::DoNotOptimize(n);
  }
  ZSTD_freeCCtx(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_DecompressProduct(benchmark::State& state) {
  auto frame = compressed_form_for_storage({true, 3}, chunks(0)[0]).value();
  for (auto _ : state) {
    bk::record::MemorySource source(std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
    auto out = decompress_zstd_bounded(source, kChunk);
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_DecompressZstd(benchmark::State& state) {
  auto frame = compressed_form_for_storage({true, 3}, chunks(0)[0]).value();
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  std::vector<std::uint8_t> out(kChunk);
  for (auto _ : state) {
    std::size_t n = ZSTD_decompressDCtx(ctx, out.data(), out.size(), frame.data(), frame.size());
    benchmark::DoNotOptimize(n);
  }
  ZSTD_freeDCtx(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

// Levels 3 (standard) and 19 (maximum); data kinds: mix, text, random, sparse.
void levels_and_kinds(benchmark::internal::Benchmark* b) {
  for (int level : {3, 19})
    for (int kind : {-1, 0, 1, 2}) b->Args({level, kind});
}
BENCHMARK(BM_CompressProduct)->Apply(levels_and_kinds);
BENCHMARK(BM_CompressZstd)->Apply(levels_and_kinds);
BENCHMARK(BM_DecompressProduct);
BENCHMARK(BM_DecompressZstd);

}  // namespace

BENCHMARK_MAIN();

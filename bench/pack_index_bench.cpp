// Searching and loading one large durable pack-index object (400 packs of 500
// blobs): one blob found at the very end, a wanted set spread over the object,
// and the whole-object load that checks every record.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/pack_index/pack_index_find.hpp"
#include "engine/pack_index/pack_index_object.hpp"
#include "engine/record/byte_source.hpp"

namespace {

using namespace bk::pack_index;

constexpr std::size_t kPacks = 400;
constexpr std::size_t kBlobsPerPack = 500;

std::string id(std::size_t n, char tag) { return fmt::format("{:0>63x}{}", n, tag); }

const std::string& text() {
  static const std::string t = [] {
    std::vector<PackIndexRecord> records;
    for (std::size_t p = 0; p < kPacks; ++p) {
      PackIndexRecord r{id(p, 'a'), {}};
      for (std::size_t b = 0; b < kBlobsPerPack; ++b)
        r.blobs.push_back(BlobRef{id(p * kBlobsPerPack + b, 'b'), b * 4096, 4000, 4096, BlobCompression::Zstd});
      records.push_back(std::move(r));
    }
    return *pack_index_object_text(records);
  }();
  return t;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_FindLastBlob(benchmark::State& state) {
  const std::string wanted = id(kPacks * kBlobsPerPack - 1, 'b');
  IdentitySet none;
  for (auto _ : state) {
    auto found = find_blob_in_pack_index(text(), wanted, none);
    benchmark::DoNotOptimize(found);
  }
  report(state);
}
BENCHMARK(BM_FindLastBlob)->Unit(benchmark::kMillisecond);

void BM_FindLastBlobStreamed(benchmark::State& state) {
  const std::string wanted = id(kPacks * kBlobsPerPack - 1, 'b');
  IdentitySet none;
  for (auto _ : state) {
    bk::record::MemorySource source(text(), kIndexReadBuffer);
    auto found = find_blob_in_pack_index(source, wanted, none);
    benchmark::DoNotOptimize(found);
  }
  report(state);
}
BENCHMARK(BM_FindLastBlobStreamed)->Unit(benchmark::kMillisecond);

void BM_WantedSet(benchmark::State& state) {
  IdentitySet wanted;
  for (std::size_t i = 0; i < 1000; ++i) wanted.insert(id(i * 199, 'b'));
  for (auto _ : state) {
    LocationMap results;
    auto ok = read_wanted_pack_index_records(text(), wanted, results);
    benchmark::DoNotOptimize(ok);
  }
  report(state);
}
BENCHMARK(BM_WantedSet)->Unit(benchmark::kMillisecond);

void BM_LoadWholeObject(benchmark::State& state) {
  for (auto _ : state) {
    PackIndexObjectReader reader(text());
    std::size_t blobs = 0;
    while (auto r = *reader.next()) blobs += r->blobs.size();
    benchmark::DoNotOptimize(blobs);
  }
  report(state);
}
BENCHMARK(BM_LoadWholeObject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Reading and writing one million small records with the record codec, beside
// nlohmann::json parsing and dumping the same text.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/record/record.hpp"

namespace {

using namespace bk::record;

enum class Kind { File, Folder, Link };
inline auto describe(tag<Kind>) {
  return enumeration<Kind>({{"file", Kind::File}, {"folder", Kind::Folder}, {"link", Kind::Link}});
}

struct Entry {
  std::string path;
  Kind kind = Kind::File;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::optional<std::string> hash;
  bool hidden = false;
};
inline auto describe(tag<Entry>) {
  return record<Entry>("Entry", field("path", &Entry::path), field("kind", &Entry::kind), field("size", &Entry::size),
                       field("mtime", &Entry::mtime), field("hash", &Entry::hash).omit_when_absent(),
                       field("hidden", &Entry::hidden).or_default());
}

constexpr std::size_t kRecords = 1'000'000;

const std::vector<Entry>& entries() {
  static const std::vector<Entry> all = [] {
    std::vector<Entry> v;
    v.reserve(kRecords);
    for (std::size_t i = 0; i < kRecords; ++i) {
      Entry e;
      e.path = "Users/alice/Documents/project-" + std::to_string(i % 977) + "/file-" + std::to_string(i) + ".txt";
      e.kind = i % 10 == 0 ? Kind::Folder : Kind::File;
      e.size = i * 7919;
      e.mtime = 1700000000 + static_cast<std::int64_t>(i);
      if (i % 2) e.hash = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
      e.hidden = i % 13 == 0;
      v.push_back(std::move(e));
    }
    return v;
  }();
  return all;
}

const std::string& text() {
  static const std::string t = to_json(entries());
  return t;
}

void report(benchmark::State& state) {
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_CodecRead(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    ListReader<Entry> list(t);
    std::size_t n = 0;
    while (auto e = list.next().value()) {
      benchmark::DoNotOptimize(e->size);
      ++n;
    }
    if (n != kRecords) state.SkipWithError("wrong count");
  }
  report(state);
}
BENCHMARK(BM_CodecRead)->Unit(benchmark::kMillisecond);

void BM_CodecReadStreamed(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    MemorySource source(t);
    ListReader<Entry> list(source);
    while (auto e = list.next().value()) benchmark::DoNotOptimize(e->size);
  }
  report(state);
}
BENCHMARK(BM_CodecReadStreamed)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(t);
    benchmark::DoNotOptimize(v.size());
  }
  report(state);
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_CodecWrite(benchmark::State& state) {
  const auto& all = entries();
  for (auto _ : state) {
    std::string out;
    out.reserve(text().size());
    write_json(out, all);
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}
BENCHMARK(BM_CodecWrite)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  auto v = nlohmann::json::parse(text());
  for (auto _ : state) {
    std::string out = v.dump();
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// One million manifest entries: written as the compact rows of a file list,
// read back one at a time, walked inline in an older restore-point record, and
// passed through an entry spool file (entries/s).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/backup/spool_file.hpp"
#include "engine/record/record.hpp"
#include "engine/scanner/out_item.hpp"
#include "engine/snapshot/manifest_entry_io.hpp"

namespace {

using bk::snapshot::ManifestEntry;

constexpr std::size_t kEntries = 1'000'000;

ManifestEntry make_entry(std::size_t i) {
  ManifestEntry e;
  e.source_root_id = "root-1";
  e.path = "Users/ann/Documents/projects/p" + std::to_string(i % 977) + "/file-" + std::to_string(i) + ".txt";
  e.file_type = bk::snapshot::FileType::File;
  e.size = 4096 + i % 65536;
  e.mtime = 1700000000 + static_cast<std::int64_t>(i);
  e.mtime_ns = static_cast<std::uint32_t>(i % 1000000) * 100;
  e.created_at = 1600000000;
  e.mode = 33188;
  e.hash = std::string(64, 'a');
  e.chunks.emplace();
  e.chunks->push_back({std::string(64, 'b'), static_cast<std::uint32_t>(e.size)});
  return e;
}

const std::vector<ManifestEntry>& entries() {
  static const std::vector<ManifestEntry> all = [] {
    std::vector<ManifestEntry> v;
    v.reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) v.push_back(make_entry(i));
    return v;
  }();
  return all;
}

const std::string& file_list_text() {
  static const std::string text = [] {
    bk::snapshot::FileListRows rows;
    for (const auto& e : entries()) rows.append(e);
    return rows.take();
  }();
  return text;
}

void WriteFileListRows(benchmark::State& state) {
  const auto& all = entries();
  for (auto _ : state) {
    bk::snapshot::FileListRows rows;
    for (const auto& e : all) rows.append(e);
    benchmark::DoNotOptimize(rows.take());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_list_text().size()));
}

void ReadFileListOneAtATime(benchmark::State& state) {
  const std::string& text = file_list_text();
  for (auto _ : state) {
    bk::record::MemorySource source(text);
    bk::record::ListReader<ManifestEntry> reader(source, 8192);
    std::size_t n = 0;
    for (;;) {
      auto next = reader.next();
      if (!next || !*next) break;
      ++n;
    }
    if (n != kEntries) state.SkipWithError("short read");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void WalkInlineRecord(benchmark::State& state) {
  static const std::string record = R"({"id":"a","timestamp":"t","source_path":"p","entries":)" + file_list_text() + "}";
  for (auto _ : state) {
    std::size_t n = 0;
    auto walked = bk::snapshot::walk_record_entries(record, [&](ManifestEntry&&) -> bk::Result<bk::snapshot::VisitStep> {
      ++n;
      return bk::snapshot::VisitStep::Continue;
    });
    if (!walked || n != kEntries) state.SkipWithError("walk failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}

void EntrySpoolRoundTrip(benchmark::State& state) {
  const auto& all = entries();
  auto folder = std::filesystem::temp_directory_path() / "bk-bench-spool";
  for (auto _ : state) {
    auto spool = bk::backup::SpoolFile::create(bk::platform::default_file_system(), folder);
    if (!spool) {
      state.SkipWithError("no spool");
      break;
    }
    for (const auto& e : all) (void)spool->write(bk::scanner::OutItem{bk::scanner::OutEntry{e, std::nullopt}});
    std::size_t n = 0;
    for (;;) {
      auto batch = spool->read_batch<bk::scanner::OutItem>(bk::backup::kScanSpoolBatch);
      if (!batch || batch->empty()) break;
      n += batch->size();
    }
    if (n != kEntries) state.SkipWithError("short spool");
  }
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}

BENCHMARK(WriteFileListRows)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFileListOneAtATime)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkInlineRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(EntrySpoolRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

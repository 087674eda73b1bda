// Writing objects through the local back end (temporary file, flush, rename,
// folder flush, all through confined folder handles), beside a plain
// write + fsync + rename loop into the same folders of the same disk.
//
//   10,000 objects of 4 KiB and 200 objects of 16 MiB; objects/s is
//   items_per_second, MB/s is bytes_per_second. The folder is taken from
//   BK_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"
#include "engine/runtime/make_engine_context.hpp"

namespace {

namespace fs = std::filesystem;

fs::path bench_root() {
  const char* base = std::getenv("BK_BENCH_DIR");
  fs::path root = fs::path(base && *base ? base : fs::temp_directory_path().c_str()) /
                  fmt::format("bk-backend-bench-{}", ::getpid());
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

std::vector<std::uint8_t> payload(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

// Keys spread over fan-out folders as packs are: "packs/{a}/{b}/{n}".
std::string key_of(std::size_t n) { return fmt::format("packs/{:02x}/{:02x}/obj-{}", n % 16, (n / 16) % 16, n); }

void report(benchmark::State& state, std::size_t size, std::size_t count) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * size));
}

// Runs `write(store, n, bytes)` for every object of the benchmark, each
// iteration into a fresh back end whose folder is removed afterwards.
template <class Write>
void write_through_backend(benchmark::State& state, Write&& write) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto count = static_cast<std::size_t>(state.range(1));
  const auto bytes = payload(size);
  auto context = bk::runtime::make_engine_context();
  for (auto _ : state) {
    state.PauseTiming();
    fs::path root = bench_root();
    auto store = bk::backend::new_local_backend(*context, root, false);
    state.ResumeTiming();
    for (std::size_t n = 0; n < count; ++n)
      if (!write(*store, key_of(n), bytes)) state.SkipWithError("write failed");
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  report(state, size, count);
}

void BM_LocalBackendWrite(benchmark::State& state) {
  write_through_backend(state, [](const bk::backend::LocalBackend& store, const std::string& key,
                                  const std::vector<std::uint8_t>& bytes) { return bool(store.write(key, bytes)); });
}

// The plain loop: open a temporary file, write, fsync, close, rename.
void BM_PlainWriteFsyncRename(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto count = static_cast<std::size_t>(state.range(1));
  const auto bytes = payload(size);
  for (auto _ : state) {
    state.PauseTiming();
    fs::path root = bench_root();
    for (std::size_t n = 0; n < count; ++n) fs::create_directories((root / key_of(n)).parent_path());
    state.ResumeTiming();
    for (std::size_t n = 0; n < count; ++n) {
      fs::path target = root / key_of(n);
      fs::path temporary = target.parent_path() / ".tmp-plain";
      int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      std::size_t done = 0;
      while (fd >= 0 && done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
      }
      bool ok = fd >= 0 && done == bytes.size() && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) state.SkipWithError("plain write failed");
    }
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  report(state, size, count);
}

constexpr std::int64_t kSmall = 4096, kSmallCount = 10'000;
constexpr std::int64_t kLarge = 16 << 20, kLargeCount = 200;

BENCHMARK(BM_PlainWriteFsyncRename)->Args({kSmall, kSmallCount})->Args({kLarge, kLargeCount})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalBackendWrite)->Args({kSmall, kSmallCount})->Args({kLarge, kLargeCount})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Writing and reading 1 GiB of 1 MiB blobs as version-2 plaintext packs and
// version-3 encrypted packs, single-threaded, beside the work every blob needs
// anyway: BLAKE3 of its content, zstd (level 3) and, for encrypted packs,
// XChaCha20-Poly1305 over the compressed bytes (reading: the reverse). The
// difference is the pack layer's own cost (trailers, frames, segment index,
// layout check, pack ids, copies); it must stay under 15 %.
//
// Packs are kept in the in-memory back end and written with its plain put, so
// the content-addressed write's read-back proof (a property of that back end)
// is not counted here.

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <zstd.h>

#include <random>
#include <string>
#include <vector>

#include "engine/backend/memory_backend.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/pack/pack_builder.hpp"
#include "engine/pack/pack_file.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/pack/pack_v3.hpp"
#include "engine/runtime/make_engine_context.hpp"

namespace {

using namespace bk;
using pack::ByteView;
using pack::Bytes;

constexpr std::size_t kBlob = 1 << 20;
constexpr std::size_t kBlobs = 1024;  // 1 GiB
constexpr std::size_t kDistinct = 64;
constexpr std::size_t kPackTarget = 16 << 20;

// Backup-like content: text runs with random bytes mixed in.
const std::vector<Bytes>& contents() {
  static const std::vector<Bytes> all = [] {
    std::vector<Bytes> out;
    static const std::string words = "backup restore point chunk pack index snapshot folder file report ";
    for (std::uint32_t seed = 0; seed < kDistinct; ++seed) {
      std::mt19937 gen(seed);
      Bytes b(kBlob);
      for (std::size_t i = 0; i < kBlob; ++i)
        b[i] = (gen() % 16 == 0) ? static_cast<std::uint8_t>(gen()) : static_cast<std::uint8_t>(words[(i * 7) % words.size()]);
      out.push_back(std::move(b));
    }
    return out;
  }();
  return all;
}

std::shared_ptr<const crypto::RepositoryKeys> keys() {
  static auto k = [] {
    crypto::Key32 master;
    for (std::size_t i = 0; i < 32; ++i) master.data()[i] = static_cast<std::uint8_t>(i);
    return std::make_shared<const crypto::RepositoryKeys>(crypto::derive_repository_subkeys(master, "bench-repo"));
  }();
  return k;
}

store::RepoStore memory_store(context::EngineContext& context, bool encrypted) {
  store::RepoStore s(context, backend::new_memory_backend());
  if (encrypted) {
    s.keys = keys();
    s.writer_pack_format = 3;
  }
  return s;
}

// What every blob costs before any pack exists: its hash and its compressed form.
struct Compressor {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  Bytes out = Bytes(ZSTD_compressBound(kBlob));
  ~Compressor() { ZSTD_freeCCtx(ctx); }
  ByteView compress(const Bytes& in) {
    std::size_t n = ZSTD_compressCCtx(ctx, out.data(), out.size(), in.data(), in.size(), 3);
    return {out.data(), n};
  }
};

void seal(Bytes& sealed, ByteView plain, const crypto::Key32& key) {
  unsigned char nonce[24];
  randombytes_buf(nonce, sizeof nonce);
  sealed.resize(plain.size() + 16);
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &n, plain.data(), plain.size(), nullptr, 0, nullptr, nonce,
                                             key.data());
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobs * kBlob));
}

void BM_Baseline_HashCompress(benchmark::State& state) {
  Compressor z;
  for (auto _ : state)
    for (std::size_t i = 0; i < kBlobs; ++i) {
      const Bytes& c = contents()[i % kDistinct];
      benchmark::DoNotOptimize(Blake3::hash(c));
      benchmark::DoNotOptimize(z.compress(c));
    }
  report(state);
}

void BM_Baseline_HashCompressSeal(benchmark::State& state) {
  Compressor z;
  Bytes sealed;
  for (auto _ : state)
    for (std::size_t i = 0; i < kBlobs; ++i) {
      const Bytes& c = contents()[i % kDistinct];
      benchmark::DoNotOptimize(Blake3::hash(c));
      seal(sealed, z.compress(c), keys()->object_key);
      benchmark::DoNotOptimize(sealed.data());
    }
  report(state);
}

// Fills packs of about 16 MiB and hands each to `finish`.
template <class Finish>
void fill_packs(Compressor& z, Finish&& finish) {
  pack::PackBuilder builder;
  builder.body.reserve(kPackTarget + kBlob);
  for (std::size_t i = 0; i < kBlobs; ++i) {
    const Bytes& c = contents()[i % kDistinct];
    std::string hash = to_hex(Blake3::hash(c));
    ByteView stored = z.compress(c);
    (void)pack::append_stored_blob(builder, hash, stored, c.size(), pack::BlobCompression::Zstd);
    if (builder.body.size() >= kPackTarget || i + 1 == kBlobs) {
      finish(builder);
      builder = pack::PackBuilder{};
      builder.body.reserve(kPackTarget + kBlob);
    }
  }
}

void BM_WritePackV2Plaintext(benchmark::State& state) {
  auto context = runtime::make_engine_context();
  Compressor z;
  for (auto _ : state) {
    store::RepoStore s = memory_store(*context, false);
    fill_packs(z, [&](pack::PackBuilder& b) {
      auto encoded = pack::encode_pack(std::move(b), s);
      (void)store::write_repository_object(s, *pack::pack_key(encoded->pack_id), encoded->stored);
    });
  }
  report(state);
}

void BM_WritePackV3Encrypted(benchmark::State& state) {
  auto context = runtime::make_engine_context();
  Compressor z;
  for (auto _ : state) {
    store::RepoStore s = memory_store(*context, true);
    fill_packs(z, [&](pack::PackBuilder& b) {
      auto written = pack::write_pack_v3(b, *s.keys);
      (void)store::write_repository_object(s, *pack::pack_key(written->pack_id), written->bytes);
    });
  }
  report(state);
}

// The stored packs of one repository, written once.
struct Stored {
  std::unique_ptr<context::EngineContext> context = runtime::make_engine_context();
  store::RepoStore store;
  std::vector<std::string> pack_ids;
};

const Stored& stored(bool encrypted) {
  static Stored plain, sealed;
  Stored& s = encrypted ? sealed : plain;
  if (s.pack_ids.empty()) {
    s.store = memory_store(*s.context, encrypted);
    Compressor z;
    fill_packs(z, [&](pack::PackBuilder& b) {
      std::string id;
      Bytes bytes;
      if (encrypted) {
        auto w = pack::write_pack_v3(b, *s.store.keys);
        id = w->pack_id, bytes = std::move(w->bytes);
      } else {
        auto e = pack::encode_pack(std::move(b), s.store);
        id = e->pack_id, bytes = std::move(e->stored);
      }
      (void)store::write_repository_object(s.store, *pack::pack_key(id), bytes);
      s.pack_ids.push_back(id);
    });
  }
  return s;
}

void BM_Baseline_DecompressHash(benchmark::State& state) {
  Compressor z;
  std::vector<Bytes> compressed;
  for (const Bytes& c : contents()) {
    ByteView v = z.compress(c);
    compressed.emplace_back(v.begin(), v.end());
  }
  ZSTD_DCtx* d = ZSTD_createDCtx();
  Bytes out(kBlob);
  for (auto _ : state)
    for (std::size_t i = 0; i < kBlobs; ++i) {
      const Bytes& c = compressed[i % kDistinct];
      benchmark::DoNotOptimize(ZSTD_decompressDCtx(d, out.data(), out.size(), c.data(), c.size()));
      benchmark::DoNotOptimize(Blake3::hash(out));
    }
  ZSTD_freeDCtx(d);
  report(state);
}

void BM_Baseline_OpenDecompressHash(benchmark::State& state) {
  Compressor z;
  std::vector<Bytes> sealed;
  unsigned char nonce[24] = {};
  for (const Bytes& c : contents()) {
    ByteView v = z.compress(c);
    Bytes s(v.size() + 16);
    unsigned long long n = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(s.data(), &n, v.data(), v.size(), nullptr, 0, nullptr, nonce,
                                               keys()->object_key.data());
    sealed.push_back(std::move(s));
  }
  ZSTD_DCtx* d = ZSTD_createDCtx();
  Bytes plain(kBlob), out(kBlob);
  for (auto _ : state)
    for (std::size_t i = 0; i < kBlobs; ++i) {
      const Bytes& s = sealed[i % kDistinct];
      unsigned long long n = 0;
      if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &n, nullptr, s.data(), s.size(), nullptr, 0, nonce,
                                                     keys()->object_key.data()) != 0)
        state.SkipWithError("open failed");
      benchmark::DoNotOptimize(ZSTD_decompressDCtx(d, out.data(), out.size(), plain.data(), n));
      benchmark::DoNotOptimize(Blake3::hash(out));
    }
  ZSTD_freeDCtx(d);
  report(state);
}

void BM_ReadPackV2Plaintext(benchmark::State& state) {
  const Stored& s = stored(false);
  for (auto _ : state)
    for (const std::string& id : s.pack_ids) {
      auto loaded = pack::load_pack_reader(s.store, id, false, pack::unlimited_parse_budget());
      for (const auto& e : loaded->reader.entries()) {
        auto blob = pack::extract_blob_from_pack(loaded->reader, e.offset, e.len, e.uncompressed_len, e.compression);
        if (to_hex(Blake3::hash(*blob)) != e.hash) state.SkipWithError("hash mismatch");
      }
    }
  report(state);
}

void BM_ReadPackV3Encrypted(benchmark::State& state) {
  const Stored& s = stored(true);
  for (auto _ : state)
    for (const std::string& id : s.pack_ids) {
      auto reader = pack::open_pack_v3(s.store, id);
      const auto& entries = reader->entries();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        auto blob = pack::read_pack_v3_blob(*reader, i, entries[i]);
        if (!blob) state.SkipWithError("read failed");
      }
    }
  report(state);
}

BENCHMARK(BM_Baseline_HashCompress)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WritePackV2Plaintext)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Baseline_HashCompressSeal)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WritePackV3Encrypted)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Baseline_DecompressHash)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadPackV2Plaintext)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Baseline_OpenDecompressHash)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadPackV3Encrypted)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();

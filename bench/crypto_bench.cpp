// Sealing and opening repository objects (MB/s on one core) through the
// product's envelope, beside libsodium's XChaCha20-Poly1305 called directly on
// buffers that are already allocated. The envelope must stay within 10 % of it.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

#include "engine/crypto/sealed_object.hpp"

namespace {

using bk::crypto::Key32;

const Key32& key() {
  static const Key32 k = [] {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return Key32(bytes);
  }();
  return k;
}

std::vector<std::uint8_t> payload(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  return out;
}

constexpr std::string_view kAad = "0123456789abcdef0123456789abcdef|pack|v1";

void BM_SealProduct(benchmark::State& state) {
  auto plain = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto sealed = bk::crypto::seal_object(key(), kAad, plain);
    benchmark::DoNotOptimize(sealed->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_SealIntoProduct(benchmark::State& state) {
  auto plain = payload(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(plain.size() + bk::crypto::kSealedOverhead);
  for (auto _ : state) {
    auto sealed = bk::crypto::seal_object_into(key(), kAad, plain, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_SealLibsodium(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init");
  auto plain = payload(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(plain.size() + 16);
  unsigned char nonce[24];
  for (auto _ : state) {
    randombytes_buf(nonce, sizeof nonce);
    unsigned long long n = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &n, plain.data(), plain.size(),
                                               reinterpret_cast<const unsigned char*>(kAad.data()), kAad.size(),
                                               nullptr, nonce, key().data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenProduct(benchmark::State& state) {
  auto sealed = bk::crypto::seal_object(key(), kAad, payload(static_cast<std::size_t>(state.range(0)))).value();
  for (auto _ : state) {
    auto plain = bk::crypto::open_sealed_file(key(), kAad, sealed);
    benchmark::DoNotOptimize(plain->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenIntoProduct(benchmark::State& state) {
  auto sealed = bk::crypto::seal_object(key(), kAad, payload(static_cast<std::size_t>(state.range(0)))).value();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto opened = bk::crypto::open_sealed_file_into(key(), kAad, sealed, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenLibsodium(benchmark::State& state) {
  auto sealed = bk::crypto::seal_object(key(), kAad, payload(static_cast<std::size_t>(state.range(0)))).value();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    unsigned long long n = 0;
    int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        out.data(), &n, nullptr, sealed.data() + 29, sealed.size() - 29,
        reinterpret_cast<const unsigned char*>(kAad.data()), kAad.size(), sealed.data() + 5, key().data());
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Pack-sized objects and a small record.
#define BK_SIZES ->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20)
BENCHMARK(BM_SealProduct) BK_SIZES;
BENCHMARK(BM_SealIntoProduct) BK_SIZES;
BENCHMARK(BM_SealLibsodium) BK_SIZES;
BENCHMARK(BM_OpenProduct) BK_SIZES;
BENCHMARK(BM_OpenIntoProduct) BK_SIZES;
BENCHMARK(BM_OpenLibsodium) BK_SIZES;

}  // namespace

BENCHMARK_MAIN();

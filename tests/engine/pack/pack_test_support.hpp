#pragma once
// Blobs and repository store views for the pack tests: raw and zstd blobs of
// chosen sizes, plaintext and encrypted stores over real back ends.

#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/backend/local_backend.hpp"
#include "engine/backend/memory_backend.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/pack/pack_builder.hpp"
#include "engine/store/repo_store.hpp"
#include "support/byte_text.hpp"
#include "support/test_context.hpp"

namespace bk::pack::test {

struct TestBlob {
  std::string hash;
  Bytes content;
  Bytes stored;
  BlobCompression compression = BlobCompression::None;
};

// `n` bytes: random-looking when `compressible` is false, else text-like runs.
inline Bytes content_of(std::size_t n, std::uint32_t seed, bool compressible) {
  Bytes out(n);
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = compressible ? static_cast<std::uint8_t>('a' + (x % 4)) : static_cast<std::uint8_t>(x);
  }
  return out;
}

// A blob stored as zstd when that is shorter and `try_zstd` is set, raw otherwise.
inline TestBlob make_blob(Bytes content, bool try_zstd) {
  TestBlob b;
  b.hash = to_hex(Blake3::hash(content));
  b.stored = content;
  if (try_zstd) {
    Bytes z(ZSTD_compressBound(content.size()));
    std::size_t n = ZSTD_compress(z.data(), z.size(), content.data(), content.size(), 3);
    if (!ZSTD_isError(n) && n < content.size()) {
      z.resize(n);
      b.stored = std::move(z);
      b.compression = BlobCompression::Zstd;
    }
  }
  b.content = std::move(content);
  return b;
}

// The mixed set of the round trips: 1 byte, small and 4 MiB blobs, raw and zstd.
inline std::vector<TestBlob> mixed_blobs() {
  std::vector<TestBlob> out;
  out.push_back(make_blob(content_of(1, 1, false), true));      // 1 byte: raw (zstd cannot be shorter)
  out.push_back(make_blob(content_of(1000, 2, true), true));    // zstd
  out.push_back(make_blob(content_of(4194304, 3, true), true)); // 4 MiB zstd
  out.push_back(make_blob(content_of(4194304, 4, false), false)); // 4 MiB raw
  out.push_back(make_blob(content_of(77, 5, false), false));
  return out;
}

inline PackBuilder builder_of(const std::vector<TestBlob>& blobs) {
  PackBuilder b;
  for (const auto& blob : blobs) {
    auto added = append_stored_blob(b, blob.hash, blob.stored, blob.content.size(), blob.compression);
    if (!added) throw std::runtime_error(added.error().to_string());
  }
  return b;
}

inline std::shared_ptr<const crypto::RepositoryKeys> test_keys(std::string repo_id = "repo-under-test") {
  crypto::Key32 master;
  for (std::size_t i = 0; i < 32; ++i) master.data()[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return std::make_shared<const crypto::RepositoryKeys>(crypto::derive_repository_subkeys(master, repo_id));
}

inline store::RepoStore store_over(context::EngineContext& context, std::shared_ptr<backend::StorageBackend> backend,
                                   bool encrypted, std::uint32_t pack_format = 2) {
  store::RepoStore s(context, std::move(backend));
  if (encrypted) s.keys = test_keys();
  s.writer_pack_format = pack_format;
  return s;
}

inline store::RepoStore memory_store(context::EngineContext& context, bool encrypted, std::uint32_t pack_format = 2) {
  return store_over(context, backend::new_memory_backend(), encrypted, pack_format);
}

inline store::RepoStore local_store(context::EngineContext& context, const std::filesystem::path& root, bool encrypted,
                                    std::uint32_t pack_format = 2) {
  return store_over(context, backend::new_local_backend(context, root, false), encrypted, pack_format);
}

using bk::test::text_of;

}  // namespace bk::pack::test

#pragma once
// Reading a run of blobs that lie back to back in one plaintext pack with a
// single ranged read, then checking and handing on each blob: streamed into a
// sink for a restore, or gathered into a map for prefetching. Nothing here
// decrypts: runs are formed only from packs whose stored bytes are the blobs'
// stored forms. A blob that fails its BLAKE3 check is never handed on.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>

#include "engine/error/engine_error.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/pack/stored_payload.hpp"
#include "engine/pack_index/blob_cache.hpp"
#include "engine/pack_index/blob_location.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack_index {

using pack::ByteView;
using pack::Bytes;

struct BlobRequest {
  std::string hash;
  BlobLocation location;
};

// An output stream with the usual partial-write contract.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // How many bytes were taken (0 means none could be).
  virtual Result<std::size_t> write(ByteView bytes) = 0;
};

// Writes all bytes: interrupted writes are repeated, a write that takes
// nothing fails with "failed to write whole buffer".
Status write_all_to(ByteSink& sink, ByteView bytes);

// The sink of a restored file's check: a running BLAKE3 of the whole file and
// a byte count; fails with the I/O error "the scan was asked to stop" once
// `stop` answers yes.
class HashingSink final : public ByteSink {
 public:
  explicit HashingSink(std::function<bool()> stop = {}) : stop_(std::move(stop)) {}
  Result<std::size_t> write(ByteView bytes) override;
  std::uint64_t count() const { return count_; }
  Digest32 digest() const { return hasher_.finalize(); }

 private:
  std::function<bool()> stop_;
  Blake3 hasher_;
  std::uint64_t count_ = 0;
};

// The blob's content from its stored bytes, checked against `hash` ("chunk
// hash mismatch: expected {hash}, got {actual}", `RepoCorrupt`).
Result<Bytes> decode_and_verify_blob(std::string_view hash, const BlobLocation& location, ByteView stored);

// Writes the run's blobs to `sink` in order and gives their total length. A
// run that `cache` holds entirely is written from the cache without a read.
Result<std::uint64_t> read_coalesced_pack_range(const store::RepoStore& store, std::span<const BlobRequest> run,
                                                ByteSink& sink, BlobCache* cache);

// The same into `blobs`, keyed by hash (no cache).
Status prefetch_coalesced_pack_range(const store::RepoStore& store, std::span<const BlobRequest> run,
                                     std::unordered_map<std::string, Bytes>& blobs);

}  // namespace bk::pack_index

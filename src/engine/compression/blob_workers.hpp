#pragma once
// The stage between a backup run's chunk producer and its single blob writer:
// each chunk is hashed, skipped when the run already has it (or the run's store
// decision says so), else compressed and handed to the writer. One payload at a
// time on the caller's thread (`queue_blob_for_writer`), or on several workers
// in parallel (`run_blob_compression_worker`).
//
// Memory stays bounded on both sides of the workers: the producer reserves each
// chunk's length in the pipeline's in-flight budget before queueing it, and the
// channel to the writer holds at most its capacity in bytes, so a slow
// destination makes the workers, and through the budget the producer, wait
// instead of letting buffers pile up.

#include <array>
#include <cstring>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/compression/compression_setting.hpp"
#include "engine/compression/work_queue.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/hash/blake3_hash.hpp"

namespace bk::compression {

struct ChunkWorkItem {
  std::vector<std::uint8_t> bytes;
  std::uint64_t ordinal = 0;  // position in the producer's sequence
};

struct BlobWriteRequest {
  std::vector<std::uint8_t> bytes;        // the frame, or the payload's own buffer
  std::shared_ptr<const std::string> id;  // lowercase hex BLAKE3 of the uncompressed bytes
  std::uint64_t uncompressed_length = 0;
  bool compressed = false;                // the writer records "zstd" or "none"
};

struct ChunkResult {
  std::uint64_t ordinal = 0;
  std::string hex_id;
  std::uint32_t length = 0;
  bool operator==(const ChunkResult&) const = default;
};

// A row of the chunk list kept by `queue_blob_for_writer`'s caller.
struct ChunkListRow {
  std::string hex_id;
  std::uint32_t length = 0;
  bool operator==(const ChunkListRow&) const = default;
};

struct DigestHash {
  std::size_t operator()(const Digest32& d) const noexcept {
    std::size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};
using KnownHashes = std::unordered_set<Digest32, DigestHash>;
// Asked with a hash that is not in the known set: must the payload be stored now?
// Called from several workers at once.
using StoreDecision = std::function<bool(const Digest32&)>;

// The in-flight budget shared by the producer and the workers of one run.
class ChunkPipelineState {
 public:
  explicit ChunkPipelineState(std::uint64_t capacity = 0) : capacity_(capacity) {}

  // Raises the capacity (never lowers it).
  void raise_capacity(std::uint64_t capacity);
  // Producer: waits until the chunk fits (nothing in flight, or capacity for
  // it), then counts it in flight. Fails with `Cancelled` "backup chunk
  // pipeline cancelled" when the pipeline is cancelled meanwhile.
  Status reserve(std::uint64_t length);
  // Worker: the chunk is handed on; never below zero. Wakes one waiter.
  void release(std::uint64_t length);
  // Sets the cancelled flag and wakes every waiter.
  void cancel();
  bool cancelled();
  std::uint64_t in_flight();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t capacity_;
  std::uint64_t in_flight_ = 0;
  bool cancelled_ = false;
};

// The channel to the blob writer, bounded in bytes. A request waits while the
// queued bytes and its own would pass the capacity (one request alone may be
// larger when the queue is empty). When the writer stops, sends fail.
class BlobWriterChannel {
 public:
  explicit BlobWriterChannel(std::uint64_t capacity_bytes) : capacity_(capacity_bytes) {}

  // False when the writer has stopped; the request is dropped.
  bool send(BlobWriteRequest request);
  // Writer: the next request; nothing when every sender is done and the queue is drained.
  std::optional<BlobWriteRequest> receive();
  // Every sender is done.
  void close_sending();
  // The writer stopped: waiting and later sends fail.
  void close_receiving();

  std::uint64_t queued_bytes();
  std::uint64_t peak_queued_bytes();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<BlobWriteRequest> queue_;
  std::uint64_t capacity_;
  std::uint64_t queued_ = 0;
  std::uint64_t peak_ = 0;
  bool sending_closed_ = false;
  bool receiving_closed_ = false;
};

// One payload on the caller's thread: skipped when the known set holds its
// hash or the store decision says no (the decision is asked only when the set
// does not hold it); the chunk-list row is appended either way, in call order;
// a stored payload is compressed and sent. True when stored; "blob writer
// thread died" when the writer has stopped.
Result<bool> queue_blob_for_writer(const Digest32& hash, const std::string& hex_id, std::vector<std::uint8_t> payload,
                                   const CompressionSetting& setting, const KnownHashes& known,
                                   const StoreDecision& decision, std::vector<ChunkListRow>& chunk_list,
                                   BlobWriterChannel& writer);

// Everything the workers of one parallel run share.
struct BlobWorkerShared {
  ChunkPipelineState& state;
  WorkQueue<ChunkWorkItem>& queue;
  BlobWriterChannel& writer;
  const KnownHashes& known;
  StoreDecision decision;

  std::mutex results_mutex;
  std::vector<ChunkResult> results;  // in the order handled; sort by ordinal afterwards
  std::mutex counters_mutex;
  std::uint64_t stored = 0;
  std::uint64_t skipped = 0;
  std::mutex error_mutex;
  std::optional<EngineError> first_error;
};

// The loop of one worker: ends with success when the queue is closed and
// drained or the pipeline is cancelled; fails when the writer has stopped.
Status run_blob_compression_worker(BlobWorkerShared& shared, const CompressionSetting& setting);

// The body of one worker thread: at low priority when asked (and marked as a
// background thread); a failure cancels the pipeline and is kept when it is
// the first.
void blob_compression_worker_main(BlobWorkerShared& shared, CompressionSetting setting, bool low_priority);

}  // namespace bk::compression

#include "engine/compression/blob_workers.hpp"

#include "engine/compression/compress.hpp"
#include "platform/thread_priority.hpp"

namespace bk::compression {
namespace {

EngineError writer_died() { return EngineError::other("blob writer thread died"); }

bool should_store(const Digest32& hash, const KnownHashes& known, const StoreDecision& decision) {
  if (!known.empty() && known.contains(hash)) return false;
  return decision(hash);
}

BlobWriteRequest make_request(std::vector<std::uint8_t> payload, std::shared_ptr<const std::string> id,
                              const CompressionSetting& setting) {
  std::uint64_t length = payload.size();
  CompressionOutcome outcome = compress_for_storage(setting, std::move(payload));
  return BlobWriteRequest{std::move(outcome.bytes), std::move(id), length, outcome.compressed};
}

}  // namespace

// ---------------------------------------------------------------------------
// In-flight budget

void ChunkPipelineState::raise_capacity(std::uint64_t capacity) {
  {
    std::lock_guard lock(mutex_);
    capacity_ = std::max(capacity_, capacity);
  }
  changed_.notify_all();
}

Status ChunkPipelineState::reserve(std::uint64_t length) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return cancelled_ || in_flight_ == 0 || capacity_ >= in_flight_ + length; });
  if (cancelled_) return fail_user(ErrorKind::Cancelled, "backup chunk pipeline cancelled");
  in_flight_ += length;
  return {};
}

void ChunkPipelineState::release(std::uint64_t length) {
  {
    std::lock_guard lock(mutex_);
    in_flight_ -= std::min(in_flight_, length);
  }
  changed_.notify_one();
}

void ChunkPipelineState::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool ChunkPipelineState::cancelled() {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::uint64_t ChunkPipelineState::in_flight() {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

// ---------------------------------------------------------------------------
// Writer channel

bool BlobWriterChannel::send(BlobWriteRequest request) {
  std::uint64_t size = request.bytes.size();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return receiving_closed_ || queued_ == 0 || queued_ + size <= capacity_; });
    if (receiving_closed_) return false;
    queued_ += size;
    peak_ = std::max(peak_, queued_);
    queue_.push_back(std::move(request));
  }
  changed_.notify_all();
  return true;
}

std::optional<BlobWriteRequest> BlobWriterChannel::receive() {
  std::optional<BlobWriteRequest> out;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sending_closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    out = std::move(queue_.front());
    queue_.pop_front();
    queued_ -= out->bytes.size();
  }
  changed_.notify_all();
  return out;
}

void BlobWriterChannel::close_sending() {
  {
    std::lock_guard lock(mutex_);
    sending_closed_ = true;
  }
  changed_.notify_all();
}

void BlobWriterChannel::close_receiving() {
  {
    std::lock_guard lock(mutex_);
    receiving_closed_ = true;
    queue_.clear();
    queued_ = 0;
  }
  changed_.notify_all();
}

std::uint64_t BlobWriterChannel::queued_bytes() {
  std::lock_guard lock(mutex_);
  return queued_;
}

std::uint64_t BlobWriterChannel::peak_queued_bytes() {
  std::lock_guard lock(mutex_);
  return peak_;
}

// ---------------------------------------------------------------------------
// One payload

Result<bool> queue_blob_for_writer(const Digest32& hash, const std::string& hex_id, std::vector<std::uint8_t> payload,
                                   const CompressionSetting& setting, const KnownHashes& known,
                                   const StoreDecision& decision, std::vector<ChunkListRow>& chunk_list,
                                   BlobWriterChannel& writer) {
  bool store = should_store(hash, known, decision);
  std::shared_ptr<const std::string> id;
  if (store) id = std::make_shared<const std::string>(hex_id);
  chunk_list.push_back(ChunkListRow{hex_id, static_cast<std::uint32_t>(payload.size())});
  if (!store) return false;
  if (!writer.send(make_request(std::move(payload), std::move(id), setting))) return fail(writer_died());
  return true;
}

// ---------------------------------------------------------------------------
// Parallel workers

Status run_blob_compression_worker(BlobWorkerShared& shared, const CompressionSetting& setting) {
  for (;;) {
    if (shared.state.cancelled()) return {};
    std::optional<ChunkWorkItem> item = shared.queue.pop();
    if (!item) return {};
    std::uint64_t length = item->bytes.size();
    if (shared.state.cancelled()) {
      shared.state.release(length);
      return {};
    }
    Digest32 hash = Blake3::hash(item->bytes);
    std::string hex_id = to_hex(hash);
    bool stored = should_store(hash, shared.known, shared.decision);
    if (stored) {
      bool sent = shared.writer.send(
          make_request(std::move(item->bytes), std::make_shared<const std::string>(hex_id), setting));
      shared.state.release(length);
      if (!sent) return fail(writer_died());
    } else {
      shared.state.release(length);
      item->bytes = {};
    }
    {
      std::lock_guard lock(shared.results_mutex);
      shared.results.push_back(ChunkResult{item->ordinal, std::move(hex_id), static_cast<std::uint32_t>(length)});
    }
    std::lock_guard lock(shared.counters_mutex);
    ++(stored ? shared.stored : shared.skipped);
  }
}

void blob_compression_worker_main(BlobWorkerShared& shared, CompressionSetting setting, bool low_priority) {
  if (low_priority) platform::make_current_thread_background();
  Status result = run_blob_compression_worker(shared, setting);
  if (result) return;
  shared.state.cancel();
  std::lock_guard lock(shared.error_mutex);
  if (!shared.first_error) shared.first_error = std::move(result).error();
}

}  // namespace bk::compression
